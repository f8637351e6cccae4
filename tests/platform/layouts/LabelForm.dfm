// A comment before the form, and one after a value.
object LabelForm: TLabelForm
  Caption = 'ラベル' // the form's caption
  object Label1: TLabel
    // The box it names stands further down.
    FocusControl = Edit1
  end
  object Edit1: TEdit
    Text = 'http://example//x'
  end
end
