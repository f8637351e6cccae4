/*
 * Turns the text of a window layout into a tree of TLayoutObject in one pass, by recursive
 * descent. The tokenizer holds a single current token; each parsing function decides by that token
 * alone and leaves the token after its own construct as the current one, so the functions can call
 * each other without handing any text back. Values are kept in the kind they were written in,
 * along with their file and line. Whether a kind suits a property is checked only when a reader
 * calls one of the As methods, which can therefore still report the place in the file.
 */
#include "vcl/layout.h"

#include <cctype>

namespace {

// Reads its first token on construction, so a parser can look at Type at once. The text is held by
// reference and must outlive the tokenizer.
class TTokenizer {
public:
    enum TType { tEnd, tIdent, tInteger, tString, tSymbol };

    TTokenizer(const AnsiString& text, const AnsiString& file) : FText(text), FFile(file)
    {
        Next();
    }

    TType Type = tEnd;
    AnsiString Token; // identifier, symbol, or the decoded string
    long long Integer = 0;
    // The line the current token starts on; for a string joined over several lines, the line of
    // its last part.
    int Line = 1;

    [[noreturn]] void Fail(const AnsiString& message) const
    {
        throw Exception(FFile + ":" + IntToStr(Line) + ": " + message);
    }

    // The type is compared too, so a quoted ')' or 'end' is text and closes nothing.
    bool IsSymbol(char c) const { return Type == tSymbol && Token.size() == 1 && Token[0] == c; }
    bool IsIdent(const char* word) const { return Type == tIdent && Token == word; }

    void Expect(char c)
    {
        if (!IsSymbol(c))
            Fail(AnsiString("expected '") + c + "' but found " + Describe());
        Next();
    }
    AnsiString ExpectIdent(const char* what)
    {
        if (Type != tIdent)
            Fail(AnsiString("expected ") + what + " but found " + Describe());
        // Copied before moving on, since Next clears Token.
        AnsiString word = Token;
        Next();
        return word;
    }
    AnsiString Describe() const
    {
        switch (Type) {
        case tEnd:
            return "the end of the file";
        case tString:
            return "a string";
        case tInteger:
            return "the number " + IntToStr(Integer);
        default:
            return "'" + Token + "'";
        }
    }

    // Token is emptied first because the readers append to it. At the end of the text the type
    // stays tEnd however often this is called.
    void Next()
    {
        SkipBlanks();
        Token.clear();
        if (FPos >= FText.size()) {
            Type = tEnd;
            return;
        }
        const char c = FText[FPos];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            Type = tIdent;
            // A dot belongs to the word, so Font.Style or Items.Strings arrives as one property
            // name.
            while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) ||
                                           FText[FPos] == '_' || FText[FPos] == '.'))
                Token += FText[FPos++];
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            // A '-' has no other use outside strings and comments, so it is read as the sign of a
            // number.
            ReadInteger();
        } else if (c == '\'' || c == '#') {
            ReadString();
        } else {
            Type = tSymbol;
            Token = AnsiString(1, c);
            ++FPos;
        }
    }

private:
    // Blanks, and `//` comments up to the end of their line (a layout may say where a text
    // comes from when it is not in the file).
    void SkipBlanks()
    {
        while (FPos < FText.size()) {
            // Unsigned, so that the bytes of UTF-8 text, 0x80 and up, compare greater than a blank
            // and are not skipped as one.
            const unsigned char c = FText[FPos];
            if (c == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
                while (FPos < FText.size() && FText[FPos] != '\n')
                    ++FPos;
                // The newline that ends the comment is left for the next round, which counts it in
                // Line.
                continue;
            }
            if (c == '\n')
                ++Line;
            if (c > ' ')
                break;
            ++FPos;
        }
    }

    void ReadInteger()
    {
        Type = tInteger;
        bool negative = false;
        if (FText[FPos] == '-') {
            negative = true;
            ++FPos;
        }
        if (FPos >= FText.size() || !std::isdigit(static_cast<unsigned char>(FText[FPos])))
            Fail("a '-' must be followed by digits");
        long long v = 0;
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) {
            v = v * 10 + (FText[FPos++] - '0');
            // Checked after each digit, so v stops growing long before a long long could overflow,
            // however many digits follow.
            if (v > 0x7FFFFFFFLL + 1)
                Fail("number too large");
        }
        Integer = negative ? -v : v;
    }

    // Appends one character code as UTF-8, one to four bytes by its size. For example #233 (0xE9)
    // falls in the two-byte range: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
    static void AppendUtf8(AnsiString& out, unsigned long code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One string value: quoted parts and #code characters, side by side or joined with '+'
    // (the class library splits long strings over lines that way).
    void ReadString()
    {
        Type = tString;
        for (;;) {
            if (FPos < FText.size() && FText[FPos] == '\'') {
                ++FPos;
                for (;;) {
                    if (FPos >= FText.size() || FText[FPos] == '\n')
                        Fail("string not closed on its line");
                    if (FText[FPos] == '\'') {
                        // A doubled quote stands for one quote and does not close the string:
                        // 'It''s' gives It's.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            Token += '\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    Token += FText[FPos++];
                }
            } else if (FPos < FText.size() && FText[FPos] == '#') {
                ++FPos;
                unsigned long code = 0;
                size_t digits = 0;
                while (FPos < FText.size() &&
                       std::isdigit(static_cast<unsigned char>(FText[FPos]))) {
                    code = code * 10 + (FText[FPos++] - '0');
                    // The highest code Unicode has; testing inside the loop also keeps a long run
                    // of digits from overflowing.
                    if (code > 0x10FFFF)
                        Fail("character code too large");
                    ++digits;
                }
                if (digits == 0)
                    Fail("'#' must be followed by a character code");
                AppendUtf8(Token, code);
            } else {
                break;
            }
            // Parts written without a blank between them are one string ('a'#13'b'); a
            // blank ends it unless a '+' follows. Strings in a list are apart.
            if (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#'))
                continue;
            // Looking for a '+' means skipping blanks that may hold newlines. When none follows,
            // both position and line go back, or Next would count those newlines a second time. So
            // ('a' 'b') yields two strings and ('a' + 'b') the single string ab.
            const size_t save = FPos;
            const int saveLine = Line;
            SkipBlanks();
            if (FPos < FText.size() && FText[FPos] == '+') {
                ++FPos;
                SkipBlanks();
                if (FPos >= FText.size() || (FText[FPos] != '\'' && FText[FPos] != '#'))
                    Fail("a '+' must be followed by a string");
                continue;
            }
            FPos = save;
            Line = saveLine;
            break;
        }
    }

    const AnsiString& FText;
    AnsiString FFile;
    size_t FPos = 0;
};

// Declared ahead because a collection's items hold values, which may be collections themselves.
TLayoutValue ParseValue(TTokenizer& t, const AnsiString& file);

// Reads the properties of one collection item, the word 'item' already taken, up to and including
// its 'end'. They keep the file's order, and a name given twice stays twice.
TLayoutValue::TProperties ParseItemProperties(TTokenizer& t, const AnsiString& file)
{
    TLayoutValue::TProperties props;
    while (!t.IsIdent("end")) {
        const AnsiString name = t.ExpectIdent("a property name or 'end'");
        t.Expect('=');
        props.emplace_back(name, ParseValue(t, file));
    }
    t.Next();
    return props;
}

TLayoutValue ParseValue(TTokenizer& t, const AnsiString& file)
{
    TLayoutValue v;
    v.File = file;
    // Taken before any token is consumed, so a set, list or collection spread over lines reports
    // the line of its opening bracket.
    v.Line = t.Line;
    switch (t.Type) {
    case TTokenizer::tInteger:
        v.Kind = TLayoutValue::vkInteger;
        v.Integer = t.Integer;
        t.Next();
        return v;
    case TTokenizer::tString:
        v.Kind = TLayoutValue::vkString;
        v.Text = t.Token;
        t.Next();
        return v;
    case TTokenizer::tIdent:
        v.Kind = TLayoutValue::vkIdent;
        v.Text = t.Token;
        t.Next();
        return v;
    // Symbols and the end of the file go on to the bracket tests below.
    default:
        break;
    }
    if (t.IsSymbol('[')) {
        v.Kind = TLayoutValue::vkSet;
        t.Next();
        // An empty [] gives no elements, and a comma right before the ']' is accepted.
        while (!t.IsSymbol(']')) {
            v.Items.push_back(t.ExpectIdent("a set element"));
            if (!t.IsSymbol(']'))
                t.Expect(',');
        }
        t.Next();
        return v;
    }
    if (t.IsSymbol('(')) {
        v.Kind = TLayoutValue::vkList;
        t.Next();
        // Strings in a list stand side by side without commas; the tokenizer has already joined
        // those linked by '+'.
        while (!t.IsSymbol(')')) {
            if (t.Type != TTokenizer::tString)
                t.Fail("expected a string in the list but found " + t.Describe());
            v.Items.push_back(t.Token);
            t.Next();
        }
        t.Next();
        return v;
    }
    if (t.IsSymbol('<')) {
        v.Kind = TLayoutValue::vkCollection;
        t.Next();
        while (!t.IsSymbol('>')) {
            if (!t.IsIdent("item"))
                t.Fail("expected 'item' or '>' but found " + t.Describe());
            t.Next();
            v.Collection.push_back(ParseItemProperties(t, file));
        }
        t.Next();
        return v;
    }
    t.Fail("expected a value but found " + t.Describe());
}

// Reads one object with everything nested in it, calling itself for each child. Properties and
// children may be mixed in the file; they land in separate lists, each in file order.
TLayoutObject ParseObject(TTokenizer& t, const AnsiString& file)
{
    TLayoutObject obj;
    obj.Line = t.Line;
    if (!t.IsIdent("object"))
        t.Fail("expected 'object' but found " + t.Describe());
    t.Next();
    obj.Name = t.ExpectIdent("the object's name");
    t.Expect(':');
    obj.ClassName = t.ExpectIdent("the object's class");
    // 'end' and 'object' are plain identifiers to the tokenizer, so both are tested before a
    // property name is expected.
    while (!t.IsIdent("end")) {
        if (t.IsIdent("object")) {
            obj.Children.push_back(ParseObject(t, file));
            continue;
        }
        // An 'end' closes the innermost open object. If a child lacks its own, the parent's 'end'
        // closes the child, and the object named here is then an outer one, often the form.
        if (t.Type == TTokenizer::tEnd)
            t.Fail("object " + obj.Name + " has no 'end'");
        const AnsiString name = t.ExpectIdent("a property name, 'object' or 'end'");
        t.Expect('=');
        obj.Properties.emplace_back(name, ParseValue(t, file));
    }
    t.Next();
    return obj;
}

} // namespace

// The As methods do not convert between kinds: '5' in quotes is refused here, and a bare 5 is
// refused by AsString.
int TLayoutValue::AsInt() const
{
    if (Kind != vkInteger)
        Fail("expected a number");
    return static_cast<int>(Integer);
}

// The spelling must match exactly; true or 1 is refused.
bool TLayoutValue::AsBool() const
{
    if (Kind == vkIdent && Text == "True")
        return true;
    if (Kind == vkIdent && Text == "False")
        return false;
    Fail("expected True or False");
}

AnsiString TLayoutValue::AsString() const
{
    if (Kind != vkString)
        Fail("expected a string in quotes");
    return Text;
}

AnsiString TLayoutValue::AsIdent() const
{
    if (Kind != vkIdent)
        Fail("expected a name");
    return Text;
}

// Lists and sets share Items, so only Kind tells them apart. The reference is valid as long as
// this value lives.
const std::vector<AnsiString>& TLayoutValue::AsList() const
{
    if (Kind != vkList)
        Fail("expected a list of strings in ( )");
    return Items;
}

const std::vector<AnsiString>& TLayoutValue::AsSet() const
{
    if (Kind != vkSet)
        Fail("expected a set in [ ]");
    return Items;
}

// Parsing leaves Handlers empty; it must be set on the value before this call, or std::function
// throws std::bad_function_call, which carries no file or line.
std::function<void(TObject*)> TLayoutValue::AsHandler() const { return Handlers(AsIdent()); }

void TLayoutValue::Fail(const AnsiString& message) const
{
    throw Exception(File + ":" + IntToStr(Line) + ": " + message);
}

TLayoutObject ParseLayout(const AnsiString& text, const AnsiString& fileName)
{
    TTokenizer t(text, fileName);
    TLayoutObject root = ParseObject(t, fileName);
    // A layout holds exactly one outermost object; anything but blanks and comments after its
    // 'end' is an error.
    if (t.Type != TTokenizer::tEnd)
        t.Fail("unexpected " + t.Describe() + " after the form's 'end'");
    return root;
}
