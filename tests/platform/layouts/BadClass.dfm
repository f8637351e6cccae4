object BadClass: TBadClass
  object Grid1: TStringGrid
  end
end
