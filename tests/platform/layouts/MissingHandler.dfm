object MissingHandler: TMissingHandler
  OnCreate = FormCreate
  object Button1: TButton
    OnClick = Button1Click
  end
end
