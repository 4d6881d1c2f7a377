/*
 * Checks the fuse and lock dialog's defaults, how its fields feed the image packer, and its rule
 * that any way of closing it (the first button, Escape or close()) goes through only while every
 * text parses, ticked or not.
 */
#include "app/fuse_lock_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/image_files.h"
#include "ui_fuse_lock_dialog.h"

namespace {

class FuseLockDialogTest : public testing::Test {
 protected:
  FuseLockDialogTest() {
    dialog.show();
    // Runs the events that show() queued, so the clicks and keys below reach a shown window.
    QApplication::processEvents();
  }
  Ui::TForm2& ui() { return dialog.Controls(); }

  app::TForm2 dialog;
};

TEST_F(FuseLockDialogTest, StoredStateWritesNoFuseOrLockByte) {
  app::TForm2 hidden;
  EXPECT_FALSE(hidden.isVisible());
  EXPECT_EQ(hidden.windowTitle(), QString("Propojky a zámky"));
  for (const auto& field : hidden.Fields()) {
    EXPECT_FALSE(field.Write);
    EXPECT_EQ(field.Text, "0b11111111");
  }
  app::ImageFiles files;
  files.SetFuseLockSource([&hidden] { return hidden.Fields(); });
  std::vector<std::uint8_t> image;
  files.PackImage(image);
  // With no field ticked there is no flag bit and no fuse or lock byte, so only the last of the 16
  // packed bytes is nonzero.
  EXPECT_EQ(image, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}));
}

TEST_F(FuseLockDialogTest, ValidTextsLetEveryWayOfClosingThrough) {
  // An empty text, $-hex, leading-zero octal and plain decimal all count as valid.
  ui().Edit1->setText("");
  ui().Edit2->setText("$FF");
  ui().Edit3->setText("0377");
  ui().Edit4->setText("300");
  QTest::mouseClick(ui().Button1, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());

  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());

  dialog.show();
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FuseLockDialogTest, AnyBadTextBlocksTheCloseAndTakesTheFocus) {
  ui().Edit1->setText("0b2");  // its box is not ticked: still tested
  ui().Edit3->setText("zz");
  ui().Edit4->setFocus();

  QTest::mouseClick(ui().Button1, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), ui().Edit3);  // the last bad one

  QTest::keyClick(&dialog, Qt::Key_Escape);
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());

  ui().Edit1->setText("1");
  ui().Edit3->setText("2");
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
