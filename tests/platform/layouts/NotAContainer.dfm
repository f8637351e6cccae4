object NotAContainer: TNotAContainer
  object Label1: TLabel
    object Edit1: TEdit
    end
  end
end
