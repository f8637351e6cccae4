object BadReference: TBadReference
  object Label1: TLabel
    // Edit9 does not exist.
    FocusControl = Edit9
  end
end
