// The layout files: what the parser reads, and the clear error a wrong file gets.
#include "vcl/layout.h"
#include "vcl/testing.h"

#include <gtest/gtest.h>

namespace {

// Checks how layout text becomes a tree of objects and then a form. ParseLayout returns the root
// object with its properties and children in file order, each value read through the accessor for
// its kind, and throws an Exception carrying file name and line when the text is malformed. The
// ReadLayout cases go one step further and make a form from a built-in layout, where classes,
// properties, references and handlers must also fit the controls.
TEST(ParseLayout, ReadsObjectsPropertiesAndEveryKindOfValue)
{
    const TLayoutObject root = ParseLayout(R"(object Form1: TForm1
  Left = -12
  Caption = 'It''s'#13#10'two'+
    ' lines'
  Font.Style = [fsBold, fsItalic]
  object RadioGroup1: TRadioGroup
    Items.Strings = (
      '国データ'
      '将軍データ')
  end
  object StatusBar1: TStatusBar
    Panels = <
      item
        Width = 500
      end
      item
        Width = 20
      end>
    SimplePanel = False
  end
end
)",
                                           "Unit1.dfm");
    EXPECT_EQ(root.Name, "Form1");
    EXPECT_EQ(root.ClassName, "TForm1");
    // The size checks are fatal because the indexing after them would run past the end of a
    // shorter vector.
    ASSERT_EQ(root.Properties.size(), 3u);
    EXPECT_EQ(root.Properties[0].second.AsInt(), -12);
    // A doubled quote stands for one quote, #13#10 adds the two line-end characters, and the +
    // joins the string on the next line, so all the pieces make one value.
    EXPECT_EQ(root.Properties[1].second.AsString(), "It's\r\ntwo lines");
    EXPECT_EQ(root.Properties[2].second.AsSet(), (std::vector<AnsiString>{"fsBold", "fsItalic"}));
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[0].Properties[0].second.AsList(),
              (std::vector<AnsiString>{"国データ", "将軍データ"}));
    // Each item of a collection is its own list of name and value pairs, so [1][0] is the first
    // property of the second item, Width = 20.
    const TLayoutValue& panels = root.Children[1].Properties[0].second;
    ASSERT_EQ(panels.Kind, TLayoutValue::vkCollection);
    ASSERT_EQ(panels.Collection.size(), 2u);
    EXPECT_EQ(panels.Collection[1][0].second.AsInt(), 20);
    EXPECT_FALSE(root.Children[1].Properties[1].second.AsBool());
}

TEST(ParseLayout, AMalformedFileIsRefusedWithItsNameAndLine)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Bad.dfm:1: expected 'object' but found the end of the file"},
        {"object Form1 TForm1\nend\n", "Bad.dfm:1: expected ':' but found 'TForm1'"},
        {"object Form1: TForm1\n  Left 5\nend\n", "Bad.dfm:2: expected '=' but found the number 5"},
        {"object Form1: TForm1\n  Left = 5\n", "Bad.dfm:3: object Form1 has no 'end'"},
        {"object Form1: TForm1\n  Caption = 'open\nend\n",
         "Bad.dfm:2: string not closed on its line"},
        {"object Form1: TForm1\n  Caption = 'a' +\nend\n",
         "Bad.dfm:3: a '+' must be followed by a string"},
        {"object Form1: TForm1\n  Font.Style = [fsBold fsItalic]\nend\n",
         "Bad.dfm:2: expected ',' but found 'fsItalic'"},
        {"object Form1: TForm1\n  Items.Strings = (\n    'a'\n    5)\nend\n",
         "Bad.dfm:4: expected a string in the list but found the number 5"},
        {"object Form1: TForm1\n  Left = 99999999999\nend\n", "Bad.dfm:2: number too large"},
        {"object Form1: TForm1\nend\nend\n", "Bad.dfm:3: unexpected 'end' after the form's 'end'"},
    };
    for (const auto& c : cases) {
        try {
            ParseLayout(c.text, "Bad.dfm");
            // This failure is not fatal, so the remaining cases still run, and the text printed
            // with it tells which one was accepted.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.text;
        }
    }
}

TEST(ParseLayout, CommentsRunToTheEndOfTheirLineAndNeverCutAString)
{
    const TLayoutObject root = ParseLayout("// head\n"
                                           "object F: TForm // tail\n"
                                           "  // a line of its own\n"
                                           "  Caption = 'a//b' // after a string\n"
                                           "  Width = 10\n"
                                           "end\n",
                                           "F.dfm");
    ASSERT_EQ(root.Properties.size(), 2u);
    // Slashes inside quotes belong to the string; the comment begins only at the pair after the
    // closing quote.
    EXPECT_EQ(root.Properties[0].second.AsString(), "a//b");
    EXPECT_EQ(root.Properties[1].second.AsInt(), 10);
    // Width stands on the fifth line, after two whole-line comments and two trailing ones, so
    // skipping a comment must still count its newline.
    EXPECT_EQ(root.Properties[1].second.Line, 5) << "lines are still counted through comments";
}

// A form of any of the test layouts, with the handlers that the good ones name.
class TLayoutForm : public TForm {
public:
    // No handler is registered, and the MissingHandler case depends on that: its layout names
    // FormCreate and is refused for it.
    TLayoutForm(TComponent* Owner, const AnsiString& layout) : TForm(Owner, layout) {}
};

TEST(ReadLayout, AFileThatDoesNotFitTheControlsIsRefusedWhenTheFormIsMade)
{
    // Faults tied to a place in the layout carry its line number; a handler or a whole layout that
    // is missing is reported by file name alone.
    const struct {
        const char* layout;
        const char* message;
    } cases[] = {
        {"BadClass", "BadClass.dfm:2: unknown class TStringGrid"},
        {"BadProperty", "BadProperty.dfm:4: TEdit has no property Colour"},
        {"BadValue", "BadValue.dfm:3: expected a number"},
        {"NotAContainer", "NotAContainer.dfm:2: TLabel cannot hold other controls"},
        {"BadReference", "BadReference.dfm:4: no control Edit9 that can take the focus"},
        {"MissingHandler",
         "MissingHandler.dfm names the handler FormCreate, which the form does not register"},
        {"NoSuchLayout", "the layout NoSuchLayout.dfm is not built into the program"},
    };
    for (const auto& c : cases) {
        try {
            // The delete is reached only if the form was made after all; normally the exception
            // leaves NewForm first and there is nothing to free here.
            delete NewForm<TLayoutForm>(Application, c.layout);
            ADD_FAILURE() << "accepted: " << c.layout;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.layout;
        }
    }
}

TEST(ReadLayout, ALabelsFocusControlMayNameABoxFurtherDown)
{
    TLayoutForm* form = NewForm<TLayoutForm>(Application, "LabelForm");
    auto* label = dynamic_cast<TLabel*>(form->FindComponent("Label1"));
    ASSERT_NE(label, nullptr);
    // The label is read before the box it names exists, so the link can be made only once the
    // later control has been created. Comparing pointers shows that it leads to the form's own
    // Edit1.
    EXPECT_EQ(label->FocusControl, form->FindComponent("Edit1"));
    EXPECT_EQ(static_cast<TEdit*>(form->FindComponent("Edit1"))->Text, "http://example//x");
    delete form;
}

} // namespace
