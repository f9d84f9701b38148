#include "connection_registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>

namespace Tavel {
namespace {

struct Connection {
  std::string name;
};

using Registry = ConnectionRegistry<Connection>;

// A registry of a small cap and the connections in it, by name.
class ConnectionRegistryTest : public testing::Test {
 protected:
  // Admits `name`; returns the name of the connection evicted for it, "" for none.
  std::string Admit(Registry& registry, const std::string& name) {
    auto connection = std::make_shared<Connection>(Connection{name});
    Registry::Admission admission = registry.Admit(connection);
    connections_[name] = connection;
    keys_.insert_or_assign(name, admission.Admitted);
    return admission.Evicted ? admission.Evicted->name : "";
  }

  Registry::Key Key(const std::string& name) { return keys_.at(name); }

  std::map<std::string, std::shared_ptr<Connection>> connections_;
  std::map<std::string, Registry::Key> keys_;
};

TEST_F(ConnectionRegistryTest, AtTheCapTheLongestIdleMakesRoomAndBusyOnesStay) {
  Registry registry(3);
  EXPECT_EQ(Admit(registry, "a"), "");
  EXPECT_EQ(Admit(registry, "b"), "");
  EXPECT_EQ(Admit(registry, "c"), "");
  registry.MarkBusy(Key("a"));
  // b served a request and waits for the next: it is now idle more briefly than c.
  registry.MarkBusy(Key("b"));
  registry.MarkIdle(Key("b"));
  // c turning idle again keeps its place: it has been idle since it connected.
  registry.MarkIdle(Key("c"));

  // Each admission evicts one connection: those on their way out no longer count.
  EXPECT_EQ(Admit(registry, "d"), "c");
  EXPECT_EQ(Admit(registry, "e"), "b");
  EXPECT_EQ(Admit(registry, "f"), "d");
  registry.Remove(Key("c"));
  registry.Remove(Key("b"));
  EXPECT_EQ(Admit(registry, "g"), "e");
}

TEST_F(ConnectionRegistryTest, AnEvictedConnectionThatTurnsBusyStaysAndAnotherMakesRoom) {
  Registry registry(2);
  Admit(registry, "a");
  Admit(registry, "b");
  EXPECT_EQ(Admit(registry, "c"), "a");
  // a's request began before it could be closed: it counts again, and b goes instead.
  registry.MarkBusy(Key("a"));
  EXPECT_EQ(Admit(registry, "d"), "b");
}

TEST_F(ConnectionRegistryTest, WhenEveryConnectionIsBusyAtTheCapAcceptsWaitForRoom) {
  Registry registry(2);
  EXPECT_TRUE(registry.CanAccept());
  Admit(registry, "a");
  EXPECT_TRUE(registry.CanAccept());
  Admit(registry, "b");
  // At the cap with an idle connection to close.
  EXPECT_TRUE(registry.CanAccept());
  registry.MarkBusy(Key("a"));
  // No accept waits yet: nothing to wake.
  EXPECT_FALSE(registry.MarkIdle(Key("a")));
  registry.MarkBusy(Key("a"));
  registry.MarkBusy(Key("b"));
  EXPECT_FALSE(registry.CanAccept());

  // A connection turning idle wakes the waiting accept once.
  EXPECT_TRUE(registry.MarkIdle(Key("a")));
  EXPECT_TRUE(registry.CanAccept());
  registry.MarkBusy(Key("a"));
  EXPECT_FALSE(registry.CanAccept());
  EXPECT_FALSE(registry.CanAccept());
  // So does a connection that ends.
  EXPECT_TRUE(registry.Remove(Key("b")));
  EXPECT_FALSE(registry.Remove(Key("a")));
  EXPECT_TRUE(registry.CanAccept());
}

TEST_F(ConnectionRegistryTest, OutOfDescriptorsTheLongestIdleGoesBelowTheCapToo) {
  Registry registry(10);
  Admit(registry, "a");
  Admit(registry, "b");
  registry.MarkBusy(Key("a"));
  std::shared_ptr<Connection> evicted = registry.EvictLongestIdle();
  ASSERT_NE(evicted, nullptr);
  EXPECT_EQ(evicted->name, "b");
  EXPECT_EQ(registry.EvictLongestIdle(), nullptr);
}

TEST_F(ConnectionRegistryTest, ConnectionsAreTheLiveOnesUntilTheLastIsRemoved) {
  Registry registry(4);
  Admit(registry, "a");
  Admit(registry, "b");
  Admit(registry, "c");
  registry.MarkBusy(Key("a"));
  connections_.erase("c");  // being destroyed, not yet removed
  std::vector<std::shared_ptr<Connection>> live = registry.Connections();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0]->name, "b");
  EXPECT_EQ(live[1]->name, "a");
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_FALSE(registry.Empty());
    registry.Remove(Key(name));
  }
  EXPECT_TRUE(registry.Empty());
}

TEST(ConnectionCapacityTest, TheDescriptorLimitLessTheReserve) {
  const struct {
    std::size_t limit, reserve, capacity;
  } cases[] = {
      {1024, 64, 960},
      {20000, 64, 19936},
      {100, 64, 50},  // the reserve takes half at most
      {0, 64, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionCapacity(c.limit, c.reserve), c.capacity) << c.limit;
  }
  EXPECT_EQ(Registry(0).Capacity(), 1u);
}

TEST(RaiseDescriptorLimitTest, RaisesTheSoftLimitToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  EXPECT_EQ(RaiseDescriptorLimit(), before.rlim_max);
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

}  // namespace
}  // namespace Tavel
