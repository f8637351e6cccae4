// Properties in the class library's style: `Edit1->Text = "0"` calls the control's setter,
// reading `Edit1->Text` its getter, so a handler reads like its description. A property is a
// small member that knows its object and the member functions; it converts to its value type
// wherever a value is expected (`StrToInt(Edit1->Text)`, `Form1->Width - 10`), and `()` gives
// the value where no conversion applies (`Edit1->Text() + "x"`).
#pragma once

#include <ostream>
#include <type_traits>

struct TPropertyTag {};

template <class U>
using TNotProperty = std::enable_if_t<!std::is_base_of_v<TPropertyTag, U>, int>;

template <class C, class T, T (C::*Get)() const>
class TReadOnlyProperty : public TPropertyTag {
public:
    explicit TReadOnlyProperty(C* self) : FSelf(self) {}
    TReadOnlyProperty(const TReadOnlyProperty&) = delete;
    TReadOnlyProperty& operator=(const TReadOnlyProperty&) = delete;

    operator T() const { return (FSelf->*Get)(); }
    T operator()() const { return (FSelf->*Get)(); }
    // For a property that holds an object pointer: `pbxView->Canvas->Font`.
    T operator->() const { return (FSelf->*Get)(); }

    template <class U>
    friend bool operator==(const TReadOnlyProperty& p, const U& u)
    {
        return p() == u;
    }
    template <class U, TNotProperty<U> = 0>
    friend bool operator==(const U& u, const TReadOnlyProperty& p)
    {
        return u == p();
    }
    template <class U>
    friend bool operator!=(const TReadOnlyProperty& p, const U& u)
    {
        return !(p() == u);
    }
    template <class U, TNotProperty<U> = 0>
    friend bool operator!=(const U& u, const TReadOnlyProperty& p)
    {
        return !(u == p());
    }
    friend std::ostream& operator<<(std::ostream& os, const TReadOnlyProperty& p)
    {
        return os << p();
    }

protected:
    C* FSelf;
};

template <class C, class T, T (C::*Get)() const, void (C::*Set)(const T&)>
class TProperty : public TReadOnlyProperty<C, T, Get> {
public:
    using TReadOnlyProperty<C, T, Get>::TReadOnlyProperty;

    TProperty& operator=(const T& value)
    {
        (this->FSelf->*Set)(value);
        return *this;
    }
    // `Edit1->Text = Edit2->Text` copies the value, not the property.
    TProperty& operator=(const TProperty& other) { return *this = other(); }
};
