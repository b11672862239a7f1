#include "platform/ui/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/ui/application.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_controls.h"

namespace {

TEST(ComponentTest, OwnerFreesAndFindsItsComponents) {
  TForm form;
  TPanel& panel = form.CreateComponent<TPanel>();
  panel.SetName(u"PanelTop");
  TButton& button = form.CreateComponent<TButton>();
  button.SetName(u"ButtonOk");
  EXPECT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.Components(1), &button);
  EXPECT_EQ(button.GetOwner(), &form);
  EXPECT_EQ(form.FindComponent(u"buttonok"), &button);
  EXPECT_EQ(form.FindComponent(u"none"), nullptr);
  EXPECT_THROW(form.Components(2), EListError);

  std::unique_ptr<TComponent> taken = form.RemoveComponent(&panel);
  ASSERT_EQ(taken.get(), &panel);
  EXPECT_EQ(panel.GetOwner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.RemoveComponent(&panel), nullptr);
}

// A control's parent lists it; the owner frees it. Either may die first.
TEST(ComponentTest, ParentAndChildOutliveEachOtherSafely) {
  TForm form;
  TPanel& panel = form.CreateComponent<TPanel>();
  panel.SetParent(&form);
  TLabel& label = form.CreateComponent<TLabel>();
  label.SetParent(&panel);
  TButton& button = form.CreateComponent<TButton>();
  button.SetParent(&panel);
  EXPECT_EQ(panel.ControlCount(), 2);
  EXPECT_EQ(panel.Controls(0), &label);

  button.SetParent(&form);  // moves
  EXPECT_EQ(panel.ControlCount(), 1);
  EXPECT_EQ(form.ControlCount(), 2);
  button.SetFocus();
  EXPECT_EQ(form.ActiveControl, &button);

  // Free the panel before its child: the label no longer has a parent.
  form.RemoveComponent(&panel).reset();
  EXPECT_EQ(label.GetParent(), nullptr);
  EXPECT_EQ(form.ControlCount(), 1);
  // Free the focused button: the form forgets it.
  form.RemoveComponent(&button).reset();
  EXPECT_EQ(form.ActiveControl, nullptr);
  EXPECT_EQ(form.ControlCount(), 0);
}

TEST(ComponentTest, MenuItemsAndColumnsKeepTheirOrder) {
  TForm form;
  TMainMenu& menu = form.CreateComponent<TMainMenu>();
  TMenuItem& file = form.CreateComponent<TMenuItem>();
  TMenuItem& open = form.CreateComponent<TMenuItem>();
  menu.Items().Add(&file);
  file.Add(&open);
  EXPECT_EQ(menu.Items().Count(), 1);
  EXPECT_EQ(file.Items(0), &open);
  EXPECT_EQ(open.GetParent(), &file);
  form.RemoveComponent(&open).reset();
  EXPECT_EQ(file.Count(), 0);

  TListView& list = form.CreateComponent<TListView>();
  list.AddColumn().Tag = 7;
  list.AddColumn().Caption = u"Size";
  EXPECT_EQ(list.ColumnCount(), 2);
  EXPECT_EQ(list.Column(0).Tag, 7);
  EXPECT_THROW(list.Column(2), EListError);
}

TEST(ComponentTest, ApplicationOwnsFormsAndForgetsAReleasedMainForm) {
  TForm& form = Application().CreateForm<TForm>();
  if (Application().MainForm == &form) {
    Application().ReleaseComponent(&form);
    EXPECT_EQ(Application().MainForm, nullptr);
  } else {
    Application().ReleaseComponent(&form);
  }
  EXPECT_EQ(Application().FindComponent(u"x"), nullptr);
}

}  // namespace

namespace {

// Records what it hears; may keep a pointer to a component it does not own.
class TListener : public TComponent {
 public:
  void Notification(TComponent* component, TOperation operation) override {
    Heard.push_back({component, operation});
    if (operation == opRemove && component == Watched) Watched = nullptr;
    TComponent::Notification(component, operation);
  }
  void Loaded() override {
    LoadedWhileReading = ComponentState().Contains(csReading);
    LoadOrder->push_back(this);
    TComponent::Loaded();
  }
  void SetName(WideStringView name) override {
    ++Renames;
    TComponent::SetName(name);
  }

  struct THeard {
    TComponent* Component;
    TOperation Operation;
  };
  std::vector<THeard> Heard;
  TComponent* Watched = nullptr;
  bool LoadedWhileReading = true;
  int Renames = 0;
  std::vector<TComponent*>* LoadOrder = nullptr;
};

TEST(ComponentTest, OwnedComponentsHearOfEveryInsertAndRemoval) {
  TForm form;
  TListener& first = form.CreateComponent<TListener>();
  TPanel& panel = form.CreateComponent<TPanel>();
  ASSERT_EQ(first.Heard.size(), 2u);  // itself, then the panel
  EXPECT_EQ(first.Heard[1].Component, &panel);
  EXPECT_EQ(first.Heard[1].Operation, opInsert);

  std::unique_ptr<TComponent> taken = form.RemoveComponent(&panel);
  ASSERT_EQ(first.Heard.size(), 3u);
  EXPECT_EQ(first.Heard[2].Component, &panel);
  EXPECT_EQ(first.Heard[2].Operation, opRemove);

  // An owned component of an owned component hears too.
  TListener& nested = first.CreateComponent<TListener>();
  form.InsertComponent(std::move(taken));
  EXPECT_EQ(nested.Heard.back().Component, &panel);
}

// An owner that sets its last components aside and takes them back, and
// may make a component when it hears of the removal of one.
class TBulkOwner : public TComponent {
 public:
  using TComponent::InsertComponents;
  using TComponent::RemoveLastComponents;
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove && component == MakeOneAtRemovalOf) CreateComponent<TComponent>();
    TComponent::Notification(component, operation);
  }
  TComponent* MakeOneAtRemovalOf = nullptr;
};

// The last components leave in one move, each announced last first while
// it is still owned, and come back in their order, each announced; a
// notification that makes the announced component no longer the last ends
// the move after that one.
TEST(ComponentTest, AnOwnerSetsItsLastComponentsAsideAndTakesThemBack) {
  TBulkOwner owner;
  TListener& listener = owner.CreateComponent<TListener>();
  std::vector<TComponent*> made;
  for (int i = 0; i < 4; ++i) made.push_back(&owner.CreateComponent<TComponent>());
  listener.Heard.clear();
  std::vector<std::unique_ptr<TComponent>> aside;
  aside.reserve(3);
  ASSERT_EQ(owner.RemoveLastComponents(3, aside), 3u);
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(1), made[0]);
  ASSERT_EQ(aside.size(), 3u);
  ASSERT_EQ(listener.Heard.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(aside[i].get(), made[i + 1]);
    EXPECT_EQ(aside[i]->GetOwner(), nullptr);
    EXPECT_EQ(listener.Heard[i].Component, made[3 - i]);
    EXPECT_EQ(listener.Heard[i].Operation, opRemove);
  }
  listener.Heard.clear();
  owner.InsertComponents(aside);
  EXPECT_TRUE(aside.empty());
  ASSERT_EQ(owner.ComponentCount(), 5);
  ASSERT_EQ(listener.Heard.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(owner.Components(static_cast<int32_t>(i) + 2), made[i + 1]);
    EXPECT_EQ(made[i + 1]->GetOwner(), &owner);
    EXPECT_EQ(listener.Heard[i].Component, made[i + 1]);
    EXPECT_EQ(listener.Heard[i].Operation, opInsert);
  }
  owner.MakeOneAtRemovalOf = made[2];
  aside.reserve(3);
  EXPECT_EQ(owner.RemoveLastComponents(3, aside), 2u);
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(aside[0].get(), made[2]);
  EXPECT_EQ(aside[1].get(), made[3]);
  EXPECT_EQ(owner.ComponentCount(), 4);  // the listener, two made first, the one made meanwhile
  EXPECT_EQ(made[1]->GetOwner(), &owner);
}

// A pointer to a component of another owner is cleared through
// FreeNotification, whichever of the two goes first.
TEST(ComponentTest, FreeNotificationReachesTheWatcherOnceEitherWay) {
  {
    auto watched = std::make_unique<TPanel>();
    TListener watcher;
    watcher.Watched = watched.get();
    watched->FreeNotification(&watcher);
    watched.reset();
    EXPECT_EQ(watcher.Watched, nullptr);
    EXPECT_EQ(watcher.Heard.size(), 1u);
  }
  {
    TPanel watched;
    auto watcher = std::make_unique<TListener>();
    watched.FreeNotification(watcher.get());
    watcher.reset();  // the watched one must not call the freed watcher later
  }
  {
    auto watched = std::make_unique<TPanel>();
    TListener watcher;
    watcher.Watched = watched.get();
    watched->FreeNotification(&watcher);
    watched->RemoveFreeNotification(&watcher);
    watched.reset();
    EXPECT_TRUE(watcher.Heard.empty());
  }
}

// A listener that may stop hearing of the other components of its owner.
class TDeafListener : public TListener {
 public:
  void HearSiblings(bool value) { SetHearsSiblings(value); }
};

// An owner passes over a component that hears no siblings, through
// inserts, removals and its own end, while the others hear all; free
// notifications still reach it, and it hears again once it asks to.
TEST(ComponentTest, AnOwnerPassesOverAComponentThatHearsNoSiblings) {
  auto form = std::make_unique<TForm>();
  TDeafListener& deaf = form->CreateComponent<TDeafListener>();
  deaf.HearSiblings(false);
  TListener& hearing = form->CreateComponent<TListener>();
  deaf.Heard.clear();
  hearing.Heard.clear();

  TPanel& panel = form->CreateComponent<TPanel>();
  form->RemoveComponent(&panel).reset();
  EXPECT_TRUE(deaf.Heard.empty());
  EXPECT_EQ(hearing.Heard.size(), 2u);

  {
    TPanel outside;
    deaf.Watched = &outside;
    outside.FreeNotification(&deaf);
  }
  EXPECT_EQ(deaf.Watched, nullptr);
  ASSERT_EQ(deaf.Heard.size(), 1u);

  // Taken out and put back deaf, then made to hear: the owner's count of
  // those that hear stays right.
  form->InsertComponent(form->RemoveComponent(&deaf));
  form->CreateComponent<TPanel>();
  EXPECT_EQ(deaf.Heard.size(), 1u);
  deaf.HearSiblings(true);
  TPanel& second = form->CreateComponent<TPanel>();
  EXPECT_EQ(deaf.Heard.back().Component, &second);
  form.reset();
}

// Writes, when it dies, its tag and whether its watched pointer was cleared.
class TDyingListener : public TListener {
 public:
  ~TDyingListener() override { Deaths->push_back({Tag, Watched == nullptr}); }
  std::vector<std::pair<int32_t, bool>>* Deaths = nullptr;
};

// An owner frees last first; each component that remains hears of each
// removal while the removed one is still whole.
TEST(ComponentTest, AnOwnerFreesLastFirstAndTellsTheRest) {
  std::vector<std::pair<int32_t, bool>> deaths;
  auto form = std::make_unique<TForm>();
  TDyingListener& early = form->CreateComponent<TDyingListener>();
  TDyingListener& late = form->CreateComponent<TDyingListener>();
  early.Tag = 1;
  late.Tag = 2;
  early.Deaths = late.Deaths = &deaths;
  early.Watched = &late;
  late.Watched = &early;
  form.reset();
  EXPECT_EQ(deaths, (std::vector<std::pair<int32_t, bool>>{{2, false}, {1, true}}));
}

TEST(ComponentTest, LoadingSetsStateAndCallsLoadedRootFirst) {
  std::vector<TComponent*> order;
  TListener root;
  root.LoadOrder = &order;
  TListener& child = root.CreateComponent<TListener>();
  child.LoadOrder = &order;
  TListener& grandchild = child.CreateComponent<TListener>();
  grandchild.LoadOrder = &order;

  root.BeginLoading();
  EXPECT_TRUE(grandchild.ComponentState().Contains(csLoading));
  EXPECT_TRUE(grandchild.ComponentState().Contains(csReading));
  root.EndLoading();
  EXPECT_EQ(order, (std::vector<TComponent*>{&root, &child, &grandchild}));
  EXPECT_FALSE(child.LoadedWhileReading);
  EXPECT_TRUE(grandchild.ComponentState().Empty());

  root.SetDesigning(true);
  EXPECT_TRUE(grandchild.ComponentState().Contains(csDesigning));
  root.SetName(u"Root");
  EXPECT_EQ(root.Renames, 1);
  EXPECT_EQ(root.GetName(), u"Root");
}

TEST(ComponentTest, ApplicationHandlerSeesSenderAndDropsSilentExceptions) {
  TScriptedMessageBoxes boxes;
  TApplication application;
  application.Title = u"Title";
  TPanel sender;
  application.HandleException(&sender, EConvertError(u"bad"));
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, u"bad");
  EXPECT_EQ(boxes.Shown[0].Caption, u"Title");

  std::vector<std::pair<TComponent*, WideString>> seen;
  application.OnException = [&](TComponent* s, const std::exception& e) {
    seen.emplace_back(s, ExceptionMessage(e));
    throw EConvertError(u"the handler fails too");
  };
  application.HandleException(&sender, EAbort(u"silent"));
  application.HandleException(nullptr, EListError(u"list"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, nullptr);
  EXPECT_EQ(seen[0].second, u"list");
  EXPECT_EQ(boxes.Shown.size(), 1u);
}

}  // namespace
