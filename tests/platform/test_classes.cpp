/*
 * Checks that owners free their components, by having each component write its name to a shared
 * log as it is destroyed. The order of names in the log then shows both that each was freed once
 * and in what sequence.
 */
#include "rtl/classes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Probe : TComponent {
    Probe(TComponent* owner, std::vector<AnsiString>& log, AnsiString name)
        : TComponent(owner), FLog(log)
    {
        Name = std::move(name);
    }
    // Runs before the base class destructor, which is why an owner's name comes ahead of those it
    // frees. The log must outlive every Probe.
    ~Probe() override { FLog.push_back(Name); }
    std::vector<AnsiString>& FLog;
};

} // namespace

TEST(TComponent, OwnerFreesEveryOwnedComponentOnce)
{
    std::vector<AnsiString> freed;
    auto* form = new Probe(nullptr, freed, "form");
    auto* panel = new Probe(form, freed, "panel");
    new Probe(panel, freed, "edit");
    new Probe(form, freed, "dump");
    EXPECT_EQ(form->ComponentCount(), 2);
    EXPECT_EQ(form->FindComponent("dump"), form->Components(1));
    EXPECT_EQ(form->FindComponent("edit"), nullptr); // not owned directly
    delete form;
    // The owner's own destructor body runs first, then its components, newest first.
    EXPECT_EQ(freed, (std::vector<AnsiString>{"form", "dump", "panel", "edit"}));
}

TEST(TComponent, ComponentFreedEarlyLeavesItsOwner)
{
    std::vector<AnsiString> freed;
    auto* form = new Probe(nullptr, freed, "form");
    auto* dump = new Probe(form, freed, "dump");
    new Probe(form, freed, "backup");
    delete dump;
    ASSERT_EQ(form->ComponentCount(), 1);
    // With "dump" gone, "backup" moves from index 1 to 0.
    EXPECT_EQ(form->Components(0)->Name, "backup");
    delete form;
    EXPECT_EQ(freed, (std::vector<AnsiString>{"dump", "form", "backup"}));
}
