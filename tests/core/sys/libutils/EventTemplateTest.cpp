/*
 * Checks that an EventTemplate source delivers each raised value to its listeners in the order
 * they were added, calls its hooks only when the list goes from empty to non-empty and back, and
 * lets a listener change the list during delivery without affecting the delivery in progress.
 */
#include "core/sys/libutils/EventTemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qx::sys;

namespace {

using Events = EventTemplate<int>;

// Records each hook call, so the tests can see that the hooks fire once at the first add and once
// at the last remove, not on every add or remove.
class CountingSource : public Events::Source
{
public:
    std::vector<std::string> hooks;

protected:
    void listenerArrived() override { hooks.emplace_back("arrived"); }
    void listenersGone() override { hooks.emplace_back("gone"); }
};

// Records what it receives into a shared journal; may act on the source while called.
class Recorder : public Events::Listener
{
public:
    Recorder(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal)
    {
    }

    // Journals "name:event" and keeps the source pointer, then runs onCall so a test can change
    // the source's list in the middle of a delivery.
    void onEvent(const Events::Source* source, const int& event) override
    {
        journal_.push_back(name_ + ":" + std::to_string(event));
        lastSource = source;
        if (onCall) {
            onCall();
        }
    }

    const Events::Source* lastSource = nullptr;
    std::function<void()> onCall;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

} // namespace

TEST(EventTemplateTest, RaiseWithoutListenersDoesNothing)
{
    CountingSource source;
    source.raise(1);
    EXPECT_TRUE(source.hooks.empty());
}

TEST(EventTemplateTest, ListenersHearEveryEventInOrderAndHooksMarkFirstAndLast)
{
    CountingSource source;
    std::vector<std::string> journal;
    Recorder a("a", journal);
    Recorder b("b", journal);

    source.addListener(&a);
    source.addListener(&b);
    // A duplicate add leaves the list as it was, so each listener hears an event once and the
    // arrived hook does not fire again.
    source.addListener(&a); // already there
    EXPECT_EQ(source.hooks, (std::vector<std::string>{"arrived"}));

    source.raise(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "b:1"}));
    EXPECT_EQ(a.lastSource, &source);

    source.removeListener(&a);
    source.removeListener(&a); // absent
    EXPECT_EQ(source.hooks, (std::vector<std::string>{"arrived"}));
    source.removeListener(&b);
    EXPECT_EQ(source.hooks, (std::vector<std::string>{"arrived", "gone"}));
}

TEST(EventTemplateTest, ListenerMayChangeTheListWhileAnEventIsDelivered)
{
    CountingSource source;
    std::vector<std::string> journal;
    Recorder leaving("leaving", journal);
    Recorder staying("staying", journal);
    Recorder late("late", journal);
    leaving.onCall = [&] {
        source.removeListener(&leaving);
        source.addListener(&late);
    };
    source.addListener(&leaving);
    source.addListener(&staying);

    // Raise 1 still reaches staying even though leaving removed itself, and late, which was added
    // during that delivery, first hears raise 2.
    source.raise(1); // the delivery in progress keeps the list it started with
    source.raise(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"leaving:1", "staying:1", "staying:2", "late:2"}));
}
