object BadValue: TBadValue
  object Edit1: TEdit
    Left = '8'
  end
end
