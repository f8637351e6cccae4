object BadProperty: TBadProperty
  object Edit1: TEdit
    Left = 8
    Colour = 5
  end
end
