// The window layout files (resources/*.dfm), in the shape of the class library's text form
// files:
//
//   object Form1: TForm1
//     Left = 972
//     Caption = '草原覇王記～風の旗と銀の鷹Ⅳ～'
//     Font.Style = [fsBold]
//     OnCreate = FormCreate
//     object RadioGroup1: TRadioGroup
//       Items.Strings = (
//         '国データ'
//         '将軍データ')
//     end
//   end
//
// Values: integers, 'strings' ('' is a quote, #65 a character by its code, parts joined by
// adjacency or +), identifiers (True, poScreenCenter, Button1Click), sets [fsBold, fsItalic],
// string lists ( ... ) and collections < item ... end >. Nesting makes a control the child of
// the enclosing one; every object belongs to the form. A malformed file raises Exception with
// the file name and line.
#pragma once

#include "rtl/classes.h"
#include "rtl/sysutils.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct TLayoutValue {
    enum TKind { vkInteger, vkString, vkIdent, vkSet, vkList, vkCollection };
    TKind Kind = vkInteger;
    long long Integer = 0;
    AnsiString Text;               // vkString, vkIdent
    std::vector<AnsiString> Items; // vkSet elements, vkList strings
    using TProperties = std::vector<std::pair<AnsiString, TLayoutValue>>;
    std::vector<TProperties> Collection; // vkCollection: the items' properties
    AnsiString File;
    int Line = 0;
    // The form being read hands out the handler that a name stands for.
    std::function<std::function<void(TObject*)>(const AnsiString&)> Handlers;

    int AsInt() const;
    bool AsBool() const;
    AnsiString AsString() const;
    AnsiString AsIdent() const;
    const std::vector<AnsiString>& AsList() const;
    const std::vector<AnsiString>& AsSet() const;
    // The form's handler that an event names (`OnClick = Button1Click`).
    std::function<void(TObject*)> AsHandler() const;
    // Maps an identifier through a table of the class library's names.
    template <class E>
    E AsEnum(const std::map<AnsiString, E>& names) const
    {
        auto it = names.find(AsIdent());
        if (it == names.end())
            Fail("unknown value " + Text);
        return it->second;
    }
    [[noreturn]] void Fail(const AnsiString& message) const;
};

struct TLayoutObject {
    AnsiString Name;
    AnsiString ClassName;
    int Line = 0;
    TLayoutValue::TProperties Properties;
    std::vector<TLayoutObject> Children;
};

// Parses a whole layout file.
TLayoutObject ParseLayout(const AnsiString& text, const AnsiString& fileName);
