/*
 * Tests how a bind context holds a status callback and named objects: what a registration hands
 * back, which arguments it refuses, and what a lookup gives after the object is revoked.
 */
#include "platform/com/bind_context.h"

#include <gtest/gtest.h>

namespace {

// Answers S_OK to each call and fills in no results. The tests use its instances only for their
// identity, and also as a plain IUnknown object.
class TNullCallback : public IBindStatusCallback {
 public:
  HRESULT OnStartBinding(uint32_t, const std::shared_ptr<IBinding>&) override { return S_OK; }
  HRESULT GetPriority(int32_t*) override { return S_OK; }
  HRESULT OnLowResource(uint32_t) override { return S_OK; }
  HRESULT OnProgress(uint32_t, uint32_t, uint32_t, const char16_t*) override { return S_OK; }
  HRESULT OnStopBinding(HRESULT, const char16_t*) override { return S_OK; }
  HRESULT GetBindInfo(uint32_t*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(uint32_t, uint32_t, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT OnObjectAvailable(const TGUID&, const std::shared_ptr<IUnknown>&) override { return S_OK; }
};

TEST(BindContext, ANewCallbackTakesThePlaceOfTheOldAndHandsItBack) {
  std::shared_ptr<IBindCtx> bc;
  ASSERT_EQ(CreateBindCtx(0, bc), S_OK);
  EXPECT_EQ(RegisteredBindStatusCallback(bc.get()), nullptr);

  auto engine = std::make_shared<TNullCallback>();
  auto wrapper = std::make_shared<TNullCallback>();
  std::shared_ptr<IBindStatusCallback> previous = wrapper;  // cleared first
  ASSERT_EQ(RegisterBindStatusCallback(bc.get(), engine, previous, 0), S_OK);
  // The variable held wrapper before the call, so null here shows that it was cleared when there
  // was no earlier callback.
  EXPECT_EQ(previous, nullptr);
  ASSERT_EQ(RegisterBindStatusCallback(bc.get(), wrapper, previous, 0), S_OK);
  // The replaced callback comes back to the caller, which would otherwise lose track of it.
  EXPECT_EQ(previous, engine);
  EXPECT_EQ(RegisteredBindStatusCallback(bc.get()), wrapper);
}

TEST(BindContext, RegistrationNeedsAContextAndACallback) {
  std::shared_ptr<IBindStatusCallback> previous;
  EXPECT_EQ(RegisterBindStatusCallback(nullptr, std::make_shared<TNullCallback>(), previous, 0), E_INVALIDARG);
  std::shared_ptr<IBindCtx> bc;
  CreateBindCtx(0, bc);
  // The context is valid this time, so the refusal can come only from the missing callback.
  EXPECT_EQ(RegisterBindStatusCallback(bc.get(), nullptr, previous, 0), E_INVALIDARG);
}

TEST(BindContext, KeepsNamedObjectsUntilRevoked) {
  std::shared_ptr<IBindCtx> bc;
  CreateBindCtx(0, bc);
  auto object = std::make_shared<TNullCallback>();
  ASSERT_EQ(bc->RegisterObjectParam(u"key", object), S_OK);
  std::shared_ptr<IUnknown> found;
  EXPECT_EQ(bc->GetObjectParam(u"key", found), S_OK);
  EXPECT_EQ(found, object);
  EXPECT_EQ(bc->RevokeObjectParam(u"key"), S_OK);
  EXPECT_EQ(bc->GetObjectParam(u"key", found), E_FAIL);
  // The variable still held the object from the first lookup, so this shows that a failed lookup
  // clears it.
  EXPECT_EQ(found, nullptr);
}

}  // namespace
