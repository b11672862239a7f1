#include "platform/ui/component.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"
#include "platform/ui/application.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_controls.h"

namespace {

TEST(ComponentTest, OwnerFreesAndFindsItsComponents) {
  TForm form;
  TPanel& panel = form.CreateComponent<TPanel>();
  panel.Name = u"PanelTop";
  TButton& button = form.CreateComponent<TButton>();
  button.Name = u"ButtonOk";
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
