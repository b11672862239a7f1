/*
 * Exercises interface queries on shared objects through two test classes, one answering for itself
 * and one passing on what it does not answer. The queries go through the QueryInterface template,
 * which yields a typed shared pointer or null, or straight to the method, which gives the HRESULT.
 * Most views are compared by address with the object they should belong to, and a view has to keep
 * that object alive.
 */
#include "platform/com/com_interfaces.h"

#include <gtest/gtest.h>

namespace {

// {11111111-0000-0000-0000-000000000001}
constexpr TGUID IID_IFirst{0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// {11111111-0000-0000-0000-000000000002}
constexpr TGUID IID_ISecond{0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

class IFirst : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IFirst;
};
class ISecond : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_ISecond;
};

class TBoth : public IFirst, public ISecond {
 public:
  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    return AnswerInterfaces<IFirst, ISecond>(*this, iid, object);
  }
};

// Answers IFirst itself and hands out another object's ISecond.
class TForwarder : public IFirst {
 public:
  explicit TForwarder(std::shared_ptr<IUnknown> other) : FOther(std::move(other)) {}
  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    // Whatever this object does not answer falls through to FOther, whose result is returned as it
    // stands, so FOther must not be null.
    if (AnswerInterfaces<IFirst>(*this, iid, object) == S_OK) return S_OK;
    return FOther->QueryInterface(iid, object);
  }

 private:
  std::shared_ptr<IUnknown> FOther;
};

TEST(ComInterfaces, AClassAnswersForTheInterfacesItLists) {
  auto both = std::make_shared<TBoth>();
  EXPECT_EQ(QueryInterface<IFirst>(*both).get(), static_cast<IFirst*>(both.get()));
  EXPECT_EQ(QueryInterface<ISecond>(*both).get(), static_cast<ISecond*>(both.get()));
  EXPECT_NE(QueryInterface<IUnknown>(*both), nullptr);
  EXPECT_EQ(QueryInterface<IClassFactory>(*both), nullptr);
}

TEST(ComInterfaces, AnObjectMayHandOutAnotherObjectsInterface) {
  auto both = std::make_shared<TBoth>();
  auto forwarder = std::make_shared<TForwarder>(both);
  EXPECT_EQ(QueryInterface<IFirst>(*forwarder).get(), static_cast<IFirst*>(forwarder.get()));
  // The address is that of both, as the forwarder has no ISecond of its own.
  EXPECT_EQ(QueryInterface<ISecond>(*forwarder).get(), static_cast<ISecond*>(both.get()));
  std::shared_ptr<IUnknown> object;
  EXPECT_EQ(forwarder->QueryInterface(IID_IClassFactory, object), E_NOINTERFACE);
}

TEST(ComInterfaces, AViewHoldsTheObject) {
  std::weak_ptr<TBoth> watch;
  std::shared_ptr<ISecond> view;
  {
    auto both = std::make_shared<TBoth>();
    watch = both;
    // Once the block ends, view is the one owner left, although it points at a base of the object.
    view = QueryInterface<ISecond>(*both);
  }
  EXPECT_FALSE(watch.expired());
  view.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(ComInterfaces, AnObjectNotHeldBySharedPointerHasNoViewToGive) {
  // On the stack no shared pointer owns the object, so there is none to share, even for a listed
  // interface.
  TBoth both;
  std::shared_ptr<IUnknown> object;
  EXPECT_EQ(both.QueryInterface(IID_IFirst, object), E_NOINTERFACE);
}

}  // namespace
