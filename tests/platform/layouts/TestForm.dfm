object TestForm: TTestForm
  Left = 100
  Top = 50
  Width = 400
  Height = 300
  Caption = 'テスト'
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  OnCreate = FormCreate
  OnClose = FormClose
  object Panel1: TPanel
    Left = 8
    Top = 8
    Width = 200
    Height = 120
    Font.Height = -15
    Font.Style = [fsBold]
    TabOrder = 1
    object ComboBox1: TComboBox
      Left = 16
      Top = 16
      Width = 150
      Height = 23
      ItemHeight = 15
      TabOrder = 0
      OnChange = ComboBox1Change
    end
  end
  object Edit1: TEdit
    Left = 220
    Top = 16
    Width = 65
    Height = 23
    TabOrder = 0
    Text = '0'
    OnExit = Edit1Exit
  end
  object Edit2: TEdit
    Left = 220
    Top = 48
    Width = 65
    Height = 23
    TabOrder = 2
    Text = '0'
    OnExit = Edit1Exit
  end
  object Button1: TButton
    Left = 220
    Top = 96
    Width = 100
    Height = 25
    Caption = 'It''s #1'#12354
    TabOrder = 3
    OnClick = Button1Click
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 250
    Width = 392
    Height = 19
    Panels = <
      item
        Width = 200
      end>
    SimplePanel = False
  end
  object OpenDialog1: TOpenDialog
    Filter = 'セーブデータ（User*.qf）|user*.qf'
  end
end
