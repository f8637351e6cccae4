#include "rtl/classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    // Free the owned components last-created first; each one's destructor takes itself out of
    // this list, so the loop always looks at the current end.
    while (!FComponents.empty())
        delete FComponents.back();
    if (FOwner) {
        auto& siblings = FOwner->FComponents;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

TComponent* TComponent::FindComponent(const AnsiString& name) const
{
    for (TComponent* c : FComponents)
        if (c->Name == name)
            return c;
    return nullptr;
}
