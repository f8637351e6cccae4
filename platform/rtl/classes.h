// Ownership of components: every component may have an owner, which frees it. A window owns
// its controls and its non-visual components (the save image, the backup copy), so they all
// go when the window is destroyed, and a component freed early leaves its owner's list.
#pragma once

#include "rtl/sysutils.h"

#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(index); }
    // The owned component of that name, or nullptr.
    TComponent* FindComponent(const AnsiString& name) const;

    AnsiString Name;

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};
