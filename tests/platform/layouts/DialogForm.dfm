object DialogForm: TDialogForm
  Left = 40
  Top = 30
  BorderStyle = bsDialog
  Caption = 'About...'
  ClientHeight = 302
  ClientWidth = 344
  Font.Height = -12
  Font.Name = 'ＭＳ ゴシック'
  Position = poScreenCenter
end
