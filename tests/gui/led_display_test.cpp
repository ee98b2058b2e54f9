// The LED read-out: what shows on its plate, still and scrolling.

#include <gtest/gtest.h>

#include <QTest>

#include "widgets/led_display.h"

namespace zvt {
namespace {

TEST(LedDisplayScrolling, WindowRunsThroughTheCaptionAndWraps) {
    const struct {
        const char* caption;
        int width;
        qsizetype offset;
        const char* shown;
    } cases[] = {
        // One blank runs between the end of the caption and its next start, so the ring of
        // "ABCDEF" is seven steps long.
        {"ABCDEF", 4, 0, "ABCD"},
        {"ABCDEF", 4, 3, "DEF "},
        {"ABCDEF", 4, 5, "F AB"},
        {"ABCDEF", 4, 7, "ABCD"},
        // A caption shorter than the plate is padded to it.
        {"AB", 5, 0, "AB   "},
        {"AB", 5, 4, " AB  "},
        {"AB", 5, 5, "AB   "},
        {"", 3, 2, "   "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scrolledWindow(QString::fromLatin1(c.caption), c.width, c.offset),
                  QString::fromLatin1(c.shown))
            << c.caption << " width " << c.width << " offset " << c.offset;
    }
}

TEST(LedDisplayScrolling, PlateAdvancesOneCharacterPerTickAndRestartsOnNewText) {
    LedDisplay led(4);
    led.setText(QStringLiteral("ABCDEF"));
    EXPECT_EQ(led.visibleText(), "ABCD");  // still: the start of the caption

    led.setScrollInterval(20);
    for (int i = 0; i < 100 && led.visibleText() == "ABCD"; ++i) QTest::qWait(10);
    EXPECT_EQ(led.visibleText(), "BCDE");
    EXPECT_EQ(led.visibleText().size(), 4);
    EXPECT_EQ(led.text(), "ABCDEF");

    led.setText(QStringLiteral("XYZ"));
    EXPECT_EQ(led.visibleText(), "XYZ ");
    led.setScrollInterval(0);
    EXPECT_EQ(led.visibleText(), "XYZ");
}

TEST(LedDisplaySize, PlateFitsItsCharactersWhateverTheText) {
    LedDisplay narrow(2);
    LedDisplay wide(8);
    const QSize before = wide.sizeHint();
    wide.setText(QStringLiteral("a much longer text than eight"));
    EXPECT_EQ(wide.sizeHint(), before);
    EXPECT_GT(wide.sizeHint().width(), narrow.sizeHint().width() * 3);
}

}  // namespace
}  // namespace zvt
