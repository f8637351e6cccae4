object Form2: TForm2
  Left = 30
  Top = 508
  Width = 842
  Height = 473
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
      Left = 16
      Top = 16
      Width = 153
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
  object TabControl1: TTabControl
    Left = 216
    Top = 8
    Width = 601
    Height = 409
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clBlack
    Font.Height = -15
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsBold]
    ParentFont = False
    TabOrder = 7
    // The labels of the boxes have no Caption here: each one names its box by FocusControl,
    // and the window gives it the label text of that box's row in the country table
    // (savefile/tables.cpp), so every label text is written once. A label stands left of its
    // box, 8 pixels lower.
    object Bevel1: TBevel
      Left = 137
      Top = 8
      Width = 2
      Height = 393
      Shape = bsLeftLine
    end
    object Bevel2: TBevel
      Left = 240
      Top = 8
      Width = 2
      Height = 393
      Shape = bsLeftLine
    end
    object Label1: TLabel
      Left = 16
      Top = 24
      FocusControl = Edit1
    end
    object Edit1: TEdit
      Left = 64
      Top = 16
      Width = 25
      Height = 23
      TabOrder = 0
      Text = '0'
      OnExit = Edit1Exit
    end
    object Label2: TLabel
      Left = 16
      Top = 64
      FocusControl = Edit2
    end
    object Edit2: TEdit
      Left = 64
      Top = 56
      Width = 41
      Height = 23
      TabOrder = 1
      Text = '0'
      OnExit = Edit2Exit
    end
    object Label3: TLabel
      Left = 16
      Top = 104
      FocusControl = Edit3
    end
    object Edit3: TEdit
      Left = 64
      Top = 96
      Width = 65
      Height = 23
      TabOrder = 2
      Text = '0'
      OnExit = Edit3Exit
    end
    object Label4: TLabel
      Left = 16
      Top = 144
      FocusControl = Edit4
    end
    object Edit4: TEdit
      Left = 64
      Top = 136
      Width = 65
      Height = 23
      TabOrder = 3
      Text = '0'
      OnExit = Edit3Exit
    end
    object Label6: TLabel
      Left = 16
      Top = 184
      FocusControl = Edit6
    end
    object Edit6: TEdit
      Left = 64
      Top = 176
      Width = 65
      Height = 23
      TabOrder = 4
      Text = '0'
      OnExit = Edit3Exit
    end
    object Label7: TLabel
      Left = 16
      Top = 224
      FocusControl = Edit7
    end
    object Edit7: TEdit
      Left = 64
      Top = 216
      Width = 65
      Height = 23
      TabOrder = 5
      Text = '0'
      OnExit = Edit3Exit
    end
    object Label8: TLabel
      Left = 152
      Top = 24
      FocusControl = Edit8
    end
    object Edit8: TEdit
      Left = 192
      Top = 16
      Width = 41
      Height = 23
      TabOrder = 6
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label9: TLabel
      Left = 152
      Top = 64
      FocusControl = Edit9
    end
    object Edit9: TEdit
      Left = 192
      Top = 56
      Width = 41
      Height = 23
      TabOrder = 7
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label10: TLabel
      Left = 152
      Top = 104
      FocusControl = Edit10
    end
    object Edit10: TEdit
      Left = 192
      Top = 96
      Width = 41
      Height = 23
      TabOrder = 8
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label11: TLabel
      Left = 152
      Top = 144
      FocusControl = Edit11
    end
    object Edit11: TEdit
      Left = 192
      Top = 136
      Width = 41
      Height = 23
      TabOrder = 9
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label12: TLabel
      Left = 152
      Top = 184
      FocusControl = Edit12
    end
    object Edit12: TEdit
      Left = 192
      Top = 176
      Width = 41
      Height = 23
      TabOrder = 10
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label13: TLabel
      Left = 152
      Top = 224
      FocusControl = Edit13
    end
    object Edit13: TEdit
      Left = 192
      Top = 216
      Width = 41
      Height = 23
      TabOrder = 11
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label14: TLabel
      Left = 152
      Top = 264
      FocusControl = Edit14
    end
    object Edit14: TEdit
      Left = 192
      Top = 256
      Width = 41
      Height = 23
      TabOrder = 12
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label15: TLabel
      Left = 152
      Top = 304
      FocusControl = Edit15
    end
    object Edit15: TEdit
      Left = 192
      Top = 296
      Width = 41
      Height = 23
      TabOrder = 13
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label16: TLabel
      Left = 152
      Top = 344
      FocusControl = Edit16
    end
    object Edit16: TEdit
      Left = 192
      Top = 336
      Width = 41
      Height = 23
      TabOrder = 14
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label17: TLabel
      Left = 152
      Top = 384
      FocusControl = Edit17
    end
    object Edit17: TEdit
      Left = 192
      Top = 376
      Width = 41
      Height = 23
      TabOrder = 15
      Text = '0'
      OnExit = Edit8Exit
    end
    object Label18: TLabel
      Left = 256
      Top = 24
      FocusControl = Edit18
    end
    object Edit18: TEdit
      Left = 320
      Top = 16
      Width = 41
      Height = 23
      TabOrder = 16
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label19: TLabel
      Left = 256
      Top = 56
      Font.Charset = SHIFTJIS_CHARSET
      Font.Color = clBlack
      Font.Height = -11
      Font.Name = 'ＭＳ Ｐゴシック'
      Font.Style = [fsBold]
      ParentFont = False
      FocusControl = Edit19
    end
    object Edit19: TEdit
      Left = 320
      Top = 48
      Width = 41
      Height = 23
      TabOrder = 17
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label20: TLabel
      Left = 256
      Top = 88
      FocusControl = Edit20
    end
    object Edit20: TEdit
      Left = 320
      Top = 80
      Width = 41
      Height = 23
      TabOrder = 18
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label21: TLabel
      Left = 256
      Top = 120
      FocusControl = Edit21
    end
    object Edit21: TEdit
      Left = 320
      Top = 112
      Width = 41
      Height = 23
      TabOrder = 19
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label22: TLabel
      Left = 256
      Top = 152
      FocusControl = Edit22
    end
    object Edit22: TEdit
      Left = 320
      Top = 144
      Width = 41
      Height = 23
      TabOrder = 20
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label23: TLabel
      Left = 256
      Top = 184
      FocusControl = Edit23
    end
    object Edit23: TEdit
      Left = 320
      Top = 176
      Width = 41
      Height = 23
      TabOrder = 21
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label24: TLabel
      Left = 256
      Top = 216
      FocusControl = Edit24
    end
    object Edit24: TEdit
      Left = 320
      Top = 208
      Width = 41
      Height = 23
      TabOrder = 22
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label25: TLabel
      Left = 256
      Top = 248
      FocusControl = Edit25
    end
    object Edit25: TEdit
      Left = 320
      Top = 240
      Width = 41
      Height = 23
      TabOrder = 23
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label26: TLabel
      Left = 256
      Top = 280
      FocusControl = Edit26
    end
    object Edit26: TEdit
      Left = 320
      Top = 272
      Width = 41
      Height = 23
      TabOrder = 24
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label27: TLabel
      Left = 256
      Top = 312
      FocusControl = Edit27
    end
    object Edit27: TEdit
      Left = 320
      Top = 304
      Width = 41
      Height = 23
      TabOrder = 25
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label28: TLabel
      Left = 256
      Top = 344
      FocusControl = Edit28
    end
    object Edit28: TEdit
      Left = 320
      Top = 336
      Width = 41
      Height = 23
      TabOrder = 26
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label29: TLabel
      Left = 256
      Top = 376
      FocusControl = Edit29
    end
    object Edit29: TEdit
      Left = 320
      Top = 368
      Width = 41
      Height = 23
      TabOrder = 27
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label30: TLabel
      Left = 376
      Top = 24
      FocusControl = Edit30
    end
    object Edit30: TEdit
      Left = 432
      Top = 16
      Width = 41
      Height = 23
      TabOrder = 28
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label31: TLabel
      Left = 376
      Top = 56
      FocusControl = Edit31
    end
    object Edit31: TEdit
      Left = 432
      Top = 48
      Width = 41
      Height = 23
      TabOrder = 29
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label32: TLabel
      Left = 376
      Top = 88
      FocusControl = Edit32
    end
    object Edit32: TEdit
      Left = 432
      Top = 80
      Width = 41
      Height = 23
      TabOrder = 30
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label33: TLabel
      Left = 376
      Top = 120
      FocusControl = Edit33
    end
    object Edit33: TEdit
      Left = 432
      Top = 112
      Width = 41
      Height = 23
      TabOrder = 31
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label34: TLabel
      Left = 376
      Top = 152
      Font.Charset = SHIFTJIS_CHARSET
      Font.Color = clBlack
      Font.Height = -12
      Font.Name = 'ＭＳ Ｐゴシック'
      Font.Style = [fsBold]
      ParentFont = False
      FocusControl = Edit34
    end
    object Edit34: TEdit
      Left = 432
      Top = 144
      Width = 41
      Height = 23
      TabOrder = 32
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label35: TLabel
      Left = 376
      Top = 184
      FocusControl = Edit35
    end
    object Edit35: TEdit
      Left = 432
      Top = 176
      Width = 41
      Height = 23
      TabOrder = 33
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label36: TLabel
      Left = 376
      Top = 216
      FocusControl = Edit36
    end
    object Edit36: TEdit
      Left = 432
      Top = 208
      Width = 41
      Height = 23
      TabOrder = 34
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label37: TLabel
      Left = 376
      Top = 248
      FocusControl = Edit37
    end
    object Edit37: TEdit
      Left = 432
      Top = 240
      Width = 41
      Height = 23
      TabOrder = 35
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label38: TLabel
      Left = 376
      Top = 280
      FocusControl = Edit38
    end
    object Edit38: TEdit
      Left = 432
      Top = 272
      Width = 41
      Height = 23
      TabOrder = 36
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label39: TLabel
      Left = 376
      Top = 312
      FocusControl = Edit39
    end
    object Edit39: TEdit
      Left = 432
      Top = 304
      Width = 41
      Height = 23
      TabOrder = 37
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label40: TLabel
      Left = 376
      Top = 344
      FocusControl = Edit40
    end
    object Edit40: TEdit
      Left = 432
      Top = 336
      Width = 41
      Height = 23
      TabOrder = 38
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label41: TLabel
      Left = 376
      Top = 376
      FocusControl = Edit41
    end
    object Edit41: TEdit
      Left = 432
      Top = 368
      Width = 41
      Height = 23
      TabOrder = 39
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label42: TLabel
      Left = 488
      Top = 24
      FocusControl = Edit42
    end
    object Edit42: TEdit
      Left = 544
      Top = 16
      Width = 41
      Height = 23
      TabOrder = 40
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label43: TLabel
      Left = 488
      Top = 56
      FocusControl = Edit43
    end
    object Edit43: TEdit
      Left = 544
      Top = 48
      Width = 41
      Height = 23
      TabOrder = 41
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label44: TLabel
      Left = 488
      Top = 88
      FocusControl = Edit44
    end
    object Edit44: TEdit
      Left = 544
      Top = 80
      Width = 41
      Height = 23
      TabOrder = 42
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label45: TLabel
      Left = 488
      Top = 120
      FocusControl = Edit45
    end
    object Edit45: TEdit
      Left = 544
      Top = 112
      Width = 41
      Height = 23
      TabOrder = 43
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label46: TLabel
      Left = 488
      Top = 152
      FocusControl = Edit46
    end
    object Edit46: TEdit
      Left = 544
      Top = 144
      Width = 41
      Height = 23
      TabOrder = 44
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label47: TLabel
      Left = 488
      Top = 184
      FocusControl = Edit47
    end
    object Edit47: TEdit
      Left = 544
      Top = 176
      Width = 41
      Height = 23
      TabOrder = 45
      Text = '0'
      OnExit = Edit18Exit
    end
    object Label48: TLabel
      Left = 488
      Top = 216
      FocusControl = Edit48
    end
    object Edit48: TEdit
      Left = 544
      Top = 208
      Width = 41
      Height = 23
      TabOrder = 46
      Text = '0'
      OnExit = Edit18Exit
    end
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 427
    Width = 834
    Height = 19
    Panels = <
      item
        Width = 500
      end>
    SimplePanel = False
  end
  object OpenDialog1: TOpenDialog
    Filter = 'セーブデータ（User*.qf）|user*.qf'
  end
end
