object Form3: TForm3
  Left = 883
  Top = 507
  Width = 385
  Height = 474
  Caption = '草原覇王記～風の旗と銀の鷹Ⅳ～'
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  Position = poScreenCenter
  OnClose = FormClose
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 12
  object Panel1: TPanel
    Left = 16
    Top = 8
    Width = 185
    Height = 209
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 0
    object ComboBox1: TComboBox
      Left = 24
      Top = 24
      Width = 145
      Height = 23
      ItemHeight = 15
      TabOrder = 0
      OnChange = ComboBox1Change
    end
  end
  object Button1: TButton
    Left = 16
    Top = 232
    Width = 185
    Height = 25
    Caption = 'ファイル読み込み'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 1
    OnClick = Button1Click
  end
  object Button2: TButton
    Left = 16
    Top = 264
    Width = 185
    Height = 25
    Caption = 'クリアー'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 2
    OnClick = Button2Click
  end
  object Button3: TButton
    Left = 16
    Top = 296
    Width = 185
    Height = 25
    Caption = 'ファイル書き込み'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 3
    OnClick = Button3Click
  end
  object Button4: TButton
    Left = 16
    Top = 328
    Width = 185
    Height = 25
    Caption = 'Ｈｅｌｐ'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 4
    OnClick = Button4Click
  end
  object Button5: TButton
    Left = 16
    Top = 360
    Width = 185
    Height = 25
    Caption = 'Ａｂｏｕｔ．．．'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 5
    OnClick = Button5Click
  end
  object Button6: TButton
    Left = 16
    Top = 392
    Width = 185
    Height = 25
    Caption = '戻る'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 6
    OnClick = Button6Click
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 428
    Width = 377
    Height = 19
    Panels = <
      item
        Width = 500
      end>
    SimplePanel = False
  end
  object TabControl1: TTabControl
    Left = 208
    Top = 8
    Width = 153
    Height = 337
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 7
    // The labels of the bound boxes have no Caption here: each one names its box by
    // FocusControl, and the window gives it the label text of that box's row in the general
    // table (savefile/tables.cpp), so every label text is written once. Edit1 ("年齢") is bound
    // to no field, so its label keeps its own caption.
    object Label11: TLabel
      Left = 16
      Top = 24
      Width = 33
      Height = 15
      Caption = '年齢'
    end
    object Edit1: TEdit
      Left = 64
      Top = 16
      Width = 65
      Height = 23
      TabOrder = 0
      Text = '0'
    end
    object Label12: TLabel
      Left = 16
      Top = 56
      Width = 33
      Height = 15
      FocusControl = Edit2
    end
    object Edit2: TEdit
      Left = 64
      Top = 48
      Width = 65
      Height = 23
      TabOrder = 1
      Text = '0'
      OnExit = Edit1Exit
    end
    object Label13: TLabel
      Left = 16
      Top = 88
      Width = 33
      Height = 15
      FocusControl = Edit3
    end
    object Edit3: TEdit
      Left = 64
      Top = 80
      Width = 65
      Height = 23
      TabOrder = 2
      Text = '0'
      OnExit = Edit1Exit
    end
    object Label14: TLabel
      Left = 16
      Top = 120
      Width = 33
      Height = 15
      FocusControl = Edit4
    end
    object Edit4: TEdit
      Left = 64
      Top = 112
      Width = 65
      Height = 23
      TabOrder = 3
      Text = '0'
      OnExit = Edit1Exit
    end
    object Label15: TLabel
      Left = 16
      Top = 152
      Width = 33
      Height = 15
      FocusControl = Edit5
    end
    object Edit5: TEdit
      Left = 64
      Top = 144
      Width = 65
      Height = 23
      TabOrder = 4
      Text = '0'
      OnExit = Edit1Exit
    end
    object Label16: TLabel
      Left = 16
      Top = 184
      Width = 33
      Height = 15
      FocusControl = Edit6
    end
    object Edit6: TEdit
      Left = 64
      Top = 176
      Width = 65
      Height = 23
      TabOrder = 5
      Text = '0'
      OnExit = Edit1Exit
    end
    object Label17: TLabel
      Left = 16
      Top = 216
      Width = 33
      Height = 15
      FocusControl = Edit7
    end
    object Edit7: TEdit
      Left = 64
      Top = 208
      Width = 33
      Height = 23
      Hint = 'Ｓなら５～～～Ｅなら０を入力'
      ShowHint = True
      TabOrder = 6
      Text = '0'
      OnExit = Edit7Exit
    end
    object Label1: TLabel
      Left = 16
      Top = 248
      Width = 33
      Height = 15
      FocusControl = Edit8
    end
    object Edit8: TEdit
      Left = 64
      Top = 240
      Width = 33
      Height = 23
      Hint = 'Ｓなら５～～～Ｅなら０を入力'
      ShowHint = True
      TabOrder = 7
      Text = '0'
      OnExit = Edit7Exit
    end
    object Label2: TLabel
      Left = 16
      Top = 280
      Width = 33
      Height = 15
      FocusControl = Edit9
    end
    object Edit9: TEdit
      Left = 64
      Top = 272
      Width = 33
      Height = 23
      Hint = 'Ｓなら５～～～Ｅなら０を入力'
      ShowHint = True
      TabOrder = 8
      Text = '0'
      OnExit = Edit7Exit
    end
    object Label3: TLabel
      Left = 16
      Top = 312
      Width = 33
      Height = 15
      FocusControl = Edit10
    end
    object Edit10: TEdit
      Left = 64
      Top = 304
      Width = 33
      Height = 23
      Hint = 'Ｓなら５～～～Ｅなら０を入力'
      ShowHint = True
      TabOrder = 9
      Text = '0'
      OnExit = Edit7Exit
    end
  end
  object Panel2: TPanel
    Left = 208
    Top = 352
    Width = 153
    Height = 65
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 8
    object GroupBox1: TGroupBox
      Left = 8
      Top = 8
      Width = 129
      Height = 41
      Caption = '内政熟練度'
      TabOrder = 0
      object CheckBox1: TCheckBox
        Left = 8
        Top = 16
        Width = 97
        Height = 17
        Caption = 'Ｍａｘにする'
        TabOrder = 0
      end
    end
  end
  object OpenDialog1: TOpenDialog
    Filter = 'セーブデータ（User*.qf）|user*.qf'
  end
end
