// The one text label: a line that shortens, or shrinks and then cuts; wrapping to the lines allowed;
// a text box sized and drawn exactly as the QLabel the popover and the timeline were laid out
// around; selectable text; and assistive technology reading the whole text of every kind.

#include "common/TestFonts.h"
#include "ui/InkTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui_style/AppFont.h"
#include "ui_style/DashPalette.h"
#include "ui_style/support/UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString longName = QStringLiteral("Background Renderer Helper (Plugin Host) — indexing service");

// Measured as the metrics measure it; what is fitted may come out a fraction of a pixel wider.
qreal advance(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

QString withoutSpaces(QString text) {
    return text.remove(u' ');
}

QImage picture(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// One line offered a width as a share of the text's advance at the label's own size.
TEST(TextLabelLine, ShortensOrShrinksThenCuts) {
    struct Case {
        const char* what;
        Qt::TextElideMode elide;
        qreal minimumScale;
        qreal share;
        bool whole;         // every character is drawn
        bool smaller;       // in a smaller font than the label's
        const char* cut;    // where the "…" stands: "end", "middle" or nowhere
    };
    const QFont font = AppFont::font(40);
    const std::vector<Case> cases = {
        {"room to spare", Qt::ElideRight, 0.5, 1.1, true, false, ""},
        {"shrinks, whole", Qt::ElideRight, 0.5, 0.8, true, true, ""},
        {"shrinks to its least, then cut", Qt::ElideRight, 0.5, 0.3, false, true, "end"},
        {"cut at full size", Qt::ElideRight, 1.0, 0.8, false, false, "end"},
        {"loses its middle", Qt::ElideMiddle, 1.0, 0.5, false, false, "middle"},
        {"neither shrinks nor cuts", Qt::ElideNone, 1.0, 0.5, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextLabel label(DashPalette::primaryText(), font);
        label.setElideMode(c.elide);
        label.setMinimumScale(c.minimumScale);
        label.setText(longName);
        const int width = int(advance(font, longName) * c.share);
        label.resize(width, label.sizeHint().height());
        const QString shown = label.shownText();
        const QFont drawn = label.fittedFont(width);
        EXPECT_EQ(shown == longName, c.whole) << shown.toStdString();
        EXPECT_EQ(drawn.pixelSize() < font.pixelSize(), c.smaller) << drawn.pixelSize();
        EXPECT_GE(drawn.pixelSize(), int(font.pixelSize() * c.minimumScale));
        if (!c.whole) { EXPECT_LT(advance(drawn, shown), advance(drawn, longName)); }
        if (QLatin1String(c.cut) == QLatin1String("end")) { EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString(); }
        if (QLatin1String(c.cut) == QLatin1String("middle")) {
            EXPECT_TRUE(shown.startsWith(longName.left(3))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(longName.right(3))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(u'…'));
        }
        // A new text is fitted anew at the same width.
        label.setText(QStringLiteral("ok"));
        EXPECT_EQ(label.shownText(), QStringLiteral("ok"));
        EXPECT_EQ(label.fittedFont(width).pixelSize(), font.pixelSize());
    }
}

// Wrapped to the lines allowed, the last ending in "…" when the text goes on; every line inside the
// width, and the height that of the lines.
TEST(TextLabelLines, WrapToTheLinesAllowed) {
    const QString words = QStringLiteral("alpha beta gamma delta ").repeated(8).trimmed();
    const QFont font = AppFont::font(12);
    const int width = int(advance(font, words) / 5);
    struct Case {
        const char* what;
        int maxLines;
        bool cut;
    };
    for (const Case& c : {Case{"two lines", 2, true}, Case{"as many as it takes", TextLabel::anyLines, false},
                          Case{"more allowed than it takes", 40, false}}) {
        SCOPED_TRACE(c.what);
        TextLabel label(DashPalette::primaryText(), font);
        label.setMaxLines(c.maxLines);
        label.setText(words);
        const QStringList lines = label.linesFor(width);
        const std::string shown = lines.join(u'|').toStdString();
        if (c.cut) {
            ASSERT_EQ(lines.size(), 2) << shown;
            EXPECT_TRUE(lines.last().endsWith(u'…')) << shown;
        } else {
            EXPECT_GT(lines.size(), 2) << shown;
            EXPECT_EQ(withoutSpaces(lines.join(QString())), withoutSpaces(words)) << shown;
        }
        for (const QString& line : lines) EXPECT_LT(advance(font, line), width + 1.0) << line.toStdString();
        EXPECT_TRUE(label.hasHeightForWidth());
        EXPECT_EQ(label.heightForWidth(width), int(lines.size()) * QFontMetrics(font).lineSpacing());
        label.resize(width, label.heightForWidth(width));
        EXPECT_EQ(label.shownLines(), lines);
    }
}

// A line whose faces reach past the font's own (CJK beside Latin) is drawn whole: the top rows of its
// first line and the bottom rows of its last, where the underscores of "range_selection_fuzz" are,
// are those of the lines alone. In one line, in wrapped lines and in a text box; and a text that
// wraps where the font has it, magnified, goes to text_label_cjk_underscore.png.
TEST(TextLabelLines, NoLineLosesARowOfInk) {
    struct Case {
        const char* what;
        TextLabel::Sizing sizing;
        int maxLines;
        QString text;
    };
    const QString name = QStringLiteral("range_selection_fuzz");
    const Case cases[] = {
        {"one line", TextLabel::Sizing::compact, 1, QStringLiteral("可以先退出 ") + name},
        {"wrapped", TextLabel::Sizing::compact, 2, QStringLiteral("如果电脑变慢或发烫，\n可以先退出 ") + name},
        {"any lines", TextLabel::Sizing::compact, TextLabel::anyLines, QStringLiteral("正在监控\n可以先退出 ") + name},
        {"a text box", TextLabel::Sizing::textBox, TextLabel::anyLines, QStringLiteral("如果电脑变慢或发烫，\n可以先退出 ") + name},
        {"Latin only", TextLabel::Sizing::compact, 2, QStringLiteral("If the computer gets slow or hot,\nquit ") + name},
        {"Japanese", TextLabel::Sizing::compact, 2, QStringLiteral("動作遅延タイムライン\n") + name + QStringLiteral(" を終了")},
    };
    for (const int size : {11, 12, 13, 18}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size) + " px");
            TextLabel label(DashPalette::secondaryText(), AppFont::font(size), c.sizing);
            label.setMaxLines(c.maxLines);
            label.setText(c.text);
            int width = 0;
            for (const QString& paragraph : c.text.split(u'\n')) width = std::max(width, label.fontMetrics().horizontalAdvance(paragraph));
            width += 8;
            label.resize(width, label.hasHeightForWidth() ? label.heightForWidth(width) : label.sizeHint().height());
            EXPECT_EQ(label.shownLines().size(), c.text.count(u'\n') + 1) << label.shownLines().join(u'|').toStdString();
            EXPECT_EQ(inktest::cutEdges(label).toStdString(), "");
        }
    }

    // A zh advice wrapped where the font breaks it, as the main window's header shows it.
    TextLabel advice(DashPalette::secondaryText(), AppFont::font(12));
    advice.setMaxLines(2);
    advice.setText(QStringLiteral("如果电脑变慢或发烫，可以先退出 ") + name + QStringLiteral("，或关掉不用的浏览器标签页"));
    const int width = advice.fontMetrics().horizontalAdvance(advice.text()) * 3 / 5;
    advice.resize(width, advice.heightForWidth(width));
    EXPECT_EQ(advice.shownLines().size(), 2);
    EXPECT_EQ(inktest::cutEdges(advice).toStdString(), "");
    const QImage shown = picture(advice);
    EXPECT_TRUE(shown.scaled(shown.size() * 4).save(testfonts::outputPath(QStringLiteral("text_label_cjk_underscore.png"))));
}

// A text box, plain or selectable, has the sizes of a QLabel set up the same way and draws the same
// pixels: the sections laid out around such labels keep every line where it was.
// A text of parts breaks only after a separator, in Latin and in Japanese, whose words Qt would
// break anywhere; a part too wide for a line, or more lines than allowed, wrap as any text does.
TEST(TextLabelLines, PartsStayWholeWhereTheyFit) {
    struct Case {
        const char* what;
        QString first;
        QString second;
    };
    const Case cases[] = {
        {"German", QStringLiteral("Lesen 7\u00a0KB/s"), QStringLiteral("Schreiben 232\u00a0KB/s")},
        {"Japanese", QStringLiteral("読み込み 2.0\u00a0MB/s"), QStringLiteral("書き込み 232\u00a0KB/s")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextLabel label(DashPalette::secondaryText(), AppFont::font(11));
        label.setMaxLines(2);
        label.setPartSeparator(QStringLiteral(" · "));
        label.setText(c.first + QStringLiteral(" · ") + c.second);
        const QFontMetrics fm = label.fontMetrics();
        const int room = std::max(fm.horizontalAdvance(c.first + QStringLiteral(" ·")), fm.horizontalAdvance(c.second)) + 2;
        EXPECT_EQ(label.linesFor(room), (QStringList{c.first + QStringLiteral(" ·"), c.second}));
        EXPECT_EQ(label.linesFor(fm.horizontalAdvance(label.text()) + 2), QStringList{label.text()});
        // Narrower than a part: wrapped as words, cut at the second line.
        const QStringList squeezed = label.linesFor(fm.horizontalAdvance(c.second) / 2);
        EXPECT_EQ(squeezed.size(), 2);
        EXPECT_TRUE(squeezed.back().endsWith(QChar(0x2026)));
    }
}

TEST(TextLabelBox, SizesAndDrawsAsAQLabel) {
    struct Case {
        const char* what;
        QString text;
        Qt::Alignment alignment;
        bool wrap;
        bool selectable;
        int minimumWidth;
        int width;  // both are laid out at this width
    };
    const QString words = QStringLiteral("正在监控系统资源 while the quiet network card waits for a busy app");
    const std::vector<Case> cases = {
        {"one line", QStringLiteral("更新: 09:05:07"), Qt::AlignLeft | Qt::AlignVCenter, false, false, 0, 200},
        {"at the right, a least width", QStringLiteral("12.5 GB"), Qt::AlignRight | Qt::AlignVCenter, false, false, 64,
         90},
        {"two paragraphs", QStringLiteral("First line\nSecond, longer line"), Qt::AlignLeft | Qt::AlignVCenter, false,
         false, 0, 220},
        {"wrapped", words, Qt::AlignLeft | Qt::AlignVCenter, true, false, 0, 150},
        {"wrapped and centred", words, Qt::AlignCenter, true, false, 0, 120},
        {"empty", QString(), Qt::AlignLeft | Qt::AlignVCenter, true, false, 0, 100},
        {"selectable line", QStringLiteral("Dec 14, 2026 at 09:05"), Qt::AlignLeft | Qt::AlignVCenter, false, true, 0,
         200},
        {"selectable, wrapped", words, Qt::AlignLeft | Qt::AlignVCenter, true, true, 0, 150},
    };
    const QFont font = AppFont::font(13, QFont::DemiBold);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QLabel reference;
        reference.setTextFormat(Qt::PlainText);
        reference.setFont(font);
        QPalette palette = reference.palette();
        palette.setColor(QPalette::WindowText, DashPalette::primaryText().resolved());
        reference.setPalette(palette);
        reference.setAlignment(c.alignment);
        reference.setWordWrap(c.wrap);
        if (c.selectable) reference.setTextInteractionFlags(Qt::TextSelectableByMouse);
        reference.setMinimumWidth(c.minimumWidth);
        // A QLabel never given a text takes the room of one average character instead, which no
        // screen shows: the reference has had one.
        reference.setText(QStringLiteral("-"));
        reference.setText(c.text);

        TextLabel label(DashPalette::primaryText(), font, TextLabel::Sizing::textBox);
        label.setAlignment(c.alignment);
        label.setMaxLines(c.wrap ? TextLabel::anyLines : 1);
        label.setSelectable(c.selectable);
        label.setMinimumWidth(c.minimumWidth);
        label.setText(c.text);

        // As high as a QLabel, or the pixel or two more a descender of the last line needs where the
        // QLabel's box is its lowest row short (a selectable one is a QLabel).
        const auto sameBox = [&c](QSize ours, QSize theirs) {
            EXPECT_EQ(ours.width(), theirs.width());
            EXPECT_GE(ours.height(), theirs.height());
            EXPECT_LE(ours.height(), theirs.height() + (c.selectable || c.text.isEmpty() ? 0 : 2));
        };
        sameBox(label.sizeHint(), reference.sizeHint());
        sameBox(label.minimumSizeHint(), reference.minimumSizeHint());
        EXPECT_EQ(label.sizePolicy().verticalPolicy(), reference.sizePolicy().verticalPolicy());
        EXPECT_EQ(label.hasHeightForWidth(), reference.hasHeightForWidth());
        if (c.wrap) {
            for (const int w : {c.width, c.width / 2, 2 * c.width})
                sameBox(QSize(w, label.heightForWidth(w)), QSize(w, reference.heightForWidth(w)));
        }
        const int height = c.wrap ? reference.heightForWidth(c.width) : reference.sizeHint().height() + 7;
        label.resize(c.width, height);
        reference.resize(c.width, height);
        EXPECT_TRUE(picture(label) == picture(reference));
    }
}

// A selectable label's text is selected with the mouse, as in any text view.
TEST(TextLabelBox, SelectableTextIsSelectedByDragging) {
    TextLabel label(DashPalette::primaryText(), AppFont::font(12));
    label.setSelectable(true);
    label.setText(QStringLiteral("Memory pressure at 09:05"));
    label.resize(label.sizeHint());
    label.show();
    uitest::drainEvents();
    auto* view = label.findChild<QLabel*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->hasSelectedText());
    const QPointF from(1, view->height() / 2.0);
    const QPointF to(view->width() - 1, view->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    EXPECT_EQ(view->selectedText(), label.text());
    // A new text shows at once in the text view.
    label.setText(QStringLiteral("Swap jump at 09:06"));
    EXPECT_EQ(view->text(), label.text());
}

// Assistive technology reads the whole text of every kind of label, once, however it is shown, and
// follows a new text.
TEST(TextLabelAccessibility, ReadsTheWholeTextOnce) {
    struct Case {
        const char* what;
        std::function<TextLabel*(QWidget*)> make;
    };
    const QFont font = AppFont::font(12);
    const std::vector<Case> cases = {
        {"cut line",
         [&](QWidget* parent) {
             auto* label = new TextLabel(DashPalette::primaryText(), font, parent);
             label->setElideMode(Qt::ElideMiddle);
             return label;
         }},
        {"shrinking line",
         [&](QWidget* parent) {
             auto* label = new TextLabel(DashPalette::primaryText(), font, parent);
             label->setMinimumScale(0.85);
             label->setElideMode(Qt::ElideRight);
             return label;
         }},
        {"two lines",
         [&](QWidget* parent) {
             auto* label = new TextLabel(DashPalette::primaryText(), font, parent);
             label->setMaxLines(2);
             return label;
         }},
        {"text box",
         [&](QWidget* parent) {
             auto* label = new TextLabel(DashPalette::primaryText(), font, TextLabel::Sizing::textBox, parent);
             label->setMaxLines(TextLabel::anyLines);
             return label;
         }},
        {"selectable",
         [&](QWidget* parent) {
             auto* label = new TextLabel(DashPalette::primaryText(), font, parent);
             label->setSelectable(true);
             return label;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        TextLabel* label = c.make(&window);
        layout->addWidget(label);
        label->setText(longName);
        window.setFixedWidth(120);
        window.show();
        uitest::drainEvents();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::StaticText);
        EXPECT_EQ(iface->text(QAccessible::Name), longName);
        EXPECT_EQ(iface->childCount(), 0);
        label->setText(QStringLiteral("kworker"));
        EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("kworker"));
    }
}

}  // namespace
