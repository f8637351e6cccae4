// Makes a window's controls from its parsed layout, as the class library's form reader does:
// each object of the layout becomes a component of its class owned by the form, inside its
// parent, with every property applied. The reader knows the control units and no form: the
// form hands it the lookup of its handlers.
#pragma once

#include "vcl/layout.h"

#include <functional>

class TLayoutComponent;
class TWinControl;

class TLayoutReader {
public:
    // The handler that a name of the layout stands for (`OnClick = Button1Click`).
    using THandlers = std::function<std::function<void(TObject*)>(const AnsiString& name)>;

    static void Read(TWinControl* form, const TLayoutObject& root, const AnsiString& fileName,
                     const THandlers& handlers);

private:
    static void Apply(TLayoutComponent* c, const TLayoutObject& obj, const THandlers& handlers);
    static void CreateChildren(TWinControl* parent, const TLayoutObject& obj, TWinControl* form,
                               const THandlers& handlers, const AnsiString& fileName);
    static void ResolveReferences(TWinControl* form, const TLayoutObject& obj);
};
