/*
 * Turns a parsed layout tree into live controls in two passes over the same tree. The first
 * applies the form's own properties, then goes depth first: a table maps each object's class name
 * to a factory, and the new component takes its properties through its ReadProperty. The second
 * pass links controls that refer to each other by name. An unknown class or a repeated name throws
 * in the first pass, and nothing built until then is undone here.
 */
#include "vcl/reader.h"

#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

#include <map>

namespace {

using TFactory = std::function<TLayoutComponent*(TComponent* owner)>;

template <class T>
TFactory Make()
{
    return [](TComponent* owner) { return new T(owner); };
}

// Built on the first call and kept. A class that layouts may name needs an entry here, or
// CreateChildren refuses it.
const std::map<AnsiString, TFactory>& Classes()
{
    static const std::map<AnsiString, TFactory> classes = {
        {"TButton", Make<TButton>()},
        {"TLabel", Make<TLabel>()},
        {"TEdit", Make<TEdit>()},
        {"TComboBox", Make<TComboBox>()},
        {"TCheckBox", Make<TCheckBox>()},
        {"TGroupBox", Make<TGroupBox>()},
        {"TMemo", Make<TMemo>()},
        {"TPanel", Make<TPanel>()},
        {"TBevel", Make<TBevel>()},
        {"TRadioGroup", Make<TRadioGroup>()},
        {"TTabControl", Make<TTabControl>()},
        {"TStatusBar", Make<TStatusBar>()},
        {"TImage", Make<TImage>()},
        {"TTimer", Make<TTimer>()},
        {"TOpenDialog", Make<TOpenDialog>()},
    };
    return classes;
}

} // namespace

void TLayoutReader::Apply(TLayoutComponent* c, const TLayoutObject& obj, const THandlers& handlers)
{
    for (const auto& [name, value] : obj.Properties) {
        TLayoutValue v = value;
        // The parsed value is const, so a copy carries the form's handler lookup into
        // ReadProperty.
        v.Handlers = handlers;
        if (!c->ReadProperty(name, v))
            v.Fail(obj.ClassName + " has no property " + name);
    }
}

// The parent changes with each level of the recursion, while the form stays the same as owner and
// as the scope of names.
void TLayoutReader::CreateChildren(TWinControl* parent, const TLayoutObject& obj, TWinControl* form,
                                   const THandlers& handlers, const AnsiString& fileName)
{
    for (const TLayoutObject& child : obj.Children) {
        auto where = [&] { return fileName + ":" + IntToStr(child.Line) + ": "; };
        const auto factory = Classes().find(child.ClassName);
        if (factory == Classes().end())
            throw Exception(where() + "unknown class " + child.ClassName);
        // Names are unique across the form, not per parent: an Edit1 in each of two panels is
        // refused, since ResolveReferences finds controls by name alone.
        if (form->FindComponent(child.Name))
            throw Exception(where() + "a second object named " + child.Name);
        TLayoutComponent* c = factory->second(form);
        c->Name = child.Name;
        auto* control = dynamic_cast<TControl*>(c);
        // Controls take their parent's font unless their layout sets their own.
        if (control)
            control->Font->Assign(*parent->Font);
        Apply(c, child, handlers);
        // Shown in its parent once its own size and font are set: Qt sizes a child shown
        // without a size to its contents, which would load the parent's face for nothing.
        if (control)
            control->Parent = parent;
        if (!child.Children.empty()) {
            auto* container = dynamic_cast<TWinControl*>(c);
            if (!container)
                throw Exception(where() + child.ClassName + " cannot hold other controls");
            // Comes after the child's own properties, so a panel that sets its font hands that
            // font, not the form's, to the controls inside it.
            CreateChildren(container, child, form, handlers, fileName);
        }
    }
}

void TLayoutReader::Read(TWinControl* form, const TLayoutObject& root, const AnsiString& fileName,
                         const THandlers& handlers)
{
    form->Name = root.Name;
    // Must precede CreateChildren, whose top-level controls copy the form's font.
    Apply(form, root, handlers);
    CreateChildren(form, root, form, handlers, fileName);
    ResolveReferences(form, root);
}

// A reference may name a control further down the file, so references are set once every
// control of the form exists.
void TLayoutReader::ResolveReferences(TWinControl* form, const TLayoutObject& obj)
{
    for (const TLayoutObject& child : obj.Children) {
        for (const auto& [name, value] : child.Properties) {
            if (name != "FocusControl")
                continue;
            // The cast gives null for a missing name and also for a control that is no
            // TWinControl, such as a TLabel; both end in the same message.
            auto* target = dynamic_cast<TWinControl*>(form->FindComponent(value.AsIdent()));
            if (!target)
                value.Fail("no control " + value.Text + " that can take the focus");
            static_cast<TLabel*>(form->FindComponent(child.Name))->FocusControl = target;
        }
        ResolveReferences(form, child);
    }
}
