// Layout files: comments, and a label's reference to the box it stands for.
#include "vcl/layout.h"
#include "vcl/forms.h"

#include <gtest/gtest.h>

namespace {

class TLayoutForm : public TForm {
public:
    TLayoutForm(TComponent* Owner, const AnsiString& layout) : TForm(Owner, layout) {}
};

struct LayoutForms : ::testing::Test {
    void SetUp() override { Application->Initialize(); }
};

TEST(Layout, CommentsRunToTheEndOfTheirLineAndNeverCutAString)
{
    const TLayoutObject root = ParseLayout("// head\n"
                                           "object F: TForm // tail\n"
                                           "  // a line of its own\n"
                                           "  Caption = 'a//b' // after a string\n"
                                           "  Width = 10\n"
                                           "end\n",
                                           "F.dfm");
    ASSERT_EQ(root.Properties.size(), 2u);
    EXPECT_EQ(root.Properties[0].second.Text, "a//b");
    EXPECT_EQ(root.Properties[1].second.Integer, 10);
    EXPECT_EQ(root.Properties[1].second.Line, 5) << "lines are still counted through comments";
}

TEST_F(LayoutForms, ALabelsFocusControlMayNameABoxFurtherDown)
{
    TLayoutForm form(Application, "LabelForm");
    auto* label = dynamic_cast<TLabel*>(form.FindComponent("Label1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->FocusControl, form.FindComponent("Edit1"));
    EXPECT_EQ(static_cast<TEdit*>(form.FindComponent("Edit1"))->Text, "http://example//x");
}

TEST_F(LayoutForms, AFocusControlThatNamesNoControlIsAnErrorWithItsLine)
{
    try {
        TLayoutForm form(Application, "BadReference");
        FAIL() << "the layout was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "BadReference.dfm:4: no control Edit9 that can take the focus");
    }
}

} // namespace
