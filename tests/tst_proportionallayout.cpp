/*
 * Exercises ProportionalLayout on a window built like the main one. CaptureLayout, given every
 * control, writes each placed widget's geometry into its LayoutTagProperty as text at fifteen
 * units to the pixel, clears the tag on objects without a place, and records the window size in
 * the same units. Resize then places each tagged widget from its tag, scaled by the current window
 * size against the recorded one, whether run by a real resize event or called directly. The cases
 * check the tag text, exact scaling by whole factors, that places depend only on window size, how
 * tag fields are read, and a window captured at no size.
 */
#include "app/proportionallayout.h"
#include "app/statuslights.h"
#include "app/twips.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

// A window built the way the main window is: a menu bar, controls on a
// central widget, frames holding controls, hidden and disabled controls, and
// members without a place (timer, menu, items, a plain object).
struct SyntheticMain {
    // Everything handed to CaptureLayout, placed or not.
    QMainWindow window;
    QList<QObject *> controls;
    // Widgets given a place, in the order geometries() reports them.
    QList<QWidget *> placed;
    QList<QObject *> placeless;
    ProportionalLayout *layout = nullptr;

    SyntheticMain()
    {
        window.setObjectName(QStringLiteral("FMain"));
        auto *central = new QWidget(&window);
        window.setCentralWidget(central);

        auto *menu = window.menuBar()->addMenu(QStringLiteral("&Account"));
        menu->setObjectName(QStringLiteral("MAccount"));
        QAction *setup = menu->addAction(QStringLiteral("&Setup"));
        setup->setObjectName(QStringLiteral("MSetup"));
        auto *ledTimer = new QTimer(&window);
        ledTimer->setObjectName(QStringLiteral("LedTimer"));
        auto *socket = new QObject(&window);
        socket->setObjectName(QStringLiteral("MailSocket"));

        // Places are given in the units the tags record; the tag rows below repeat these numbers.
        addPlaced(new QTextEdit(central), "RicezionePrincipale", TwipsRect(120, 2700, 10875, 3195));
        auto *frame = addPlaced(new QGroupBox(central), "Frame1", TwipsRect(2280, 1440, 1155, 975));
        // Hidden and disabled widgets still get tags and scale like the rest.
        frame->hide();
        addPlaced(new QCheckBox(frame), "chkAttach", TwipsRect(420, 420, 195, 210))->hide();
        auto *from = addPlaced(new QLineEdit(frame), "FromField", TwipsRect(720, 180, 315, 255));
        QFont smallFonts(QStringLiteral("Small Fonts"));
        smallFonts.setPointSizeF(6.75);
        // A fractional point size, so the scaling test can check that fonts are left untouched.
        from->setFont(smallFonts);
        addPlaced(new QLabel(QStringLiteral("From"), frame), "Label1(0)", TwipsRect(60, 180, 615, 195));
        auto *buttons = addPlaced(new QFrame(central), "Bottoni", TwipsRect(9960, 600, 1035, 615));
        buttons->setEnabled(false);
        addPlaced(new QPushButton(QStringLiteral("&Cancella"), buttons), "Cancella", TwipsRect(120, 240, 795, 255));
        addPlaced(new QPushButton(QStringLiteral("&Controlla"), central), "Look", TwipsRect(60, 120, 1335, 495));
        addPlaced(new QPushButton(QStringLiteral("&Esci"), central), "Quit", TwipsRect(60, 120, 1335, 495))->hide();
        addPlaced(new LedShape(LedColors::DarkRed, central), "Led(0)", TwipsRect(1440, 420, 135, 195));
        addPlaced(new QTreeWidget(central), "lvMessaggi", TwipsRect(120, 660, 9795, 1995));
        addPlaced(new QLabel(central), "Overhang", TwipsRect(-120, -60, 300, 150));

        placeless = {ledTimer, socket, window.menuBar(), menu, setup};
        for (QObject *object : placeless) {
            // A leftover tag that capture must erase, since these objects have no place to record.
            object->setProperty(LayoutTagProperty, QStringLiteral("stale"));
            controls.append(object);
        }

        window.setFont(QFont(QStringLiteral("Arial"), 8));
        window.resize(738, 420);
        layout = new ProportionalLayout(&window);
    }

    QWidget *addPlaced(QWidget *control, const char *name, const QRect &place)
    {
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(place);
        placed.append(control);
        controls.append(control);
        return control;
    }

    // Returns null for an unknown name; callers dereference the result directly, so names must
    // match those given to addPlaced.
    QWidget *control(const QString &name) const
    {
        for (QWidget *widget : placed)
            if (widget->objectName() == name)
                return widget;
        return nullptr;
    }

    QList<QRect> geometries() const
    {
        QList<QRect> places;
        for (const QWidget *widget : placed)
            places.append(widget->geometry());
        return places;
    }
};

bool ShowAndCapture(SyntheticMain &main)
{
    main.window.show();
    // Capture waits for exposure so the recorded size is the one the shown window has; returns
    // false if the window never appears.
    if (!QTest::qWaitForWindowExposed(&main.window))
        return false;
    main.layout->CaptureLayout(main.controls);
    return true;
}

// Resizes through the platform, so the layout runs from the real resize event.
bool ResizeWindow(QMainWindow &window, const QSize &size)
{
    window.resize(size);
    // False if the platform never gives the window the asked size, so a test fails instead of
    // checking a stale layout.
    return QTest::qWaitFor([&] { return window.size() == size; });
}

// Scales position as well as size, since places are proportional to the window; whole factors keep
// the result exact.
QRect Scaled(const QRect &place, int widthFactor, int heightFactor)
{
    return QRect(place.x() * widthFactor, place.y() * heightFactor,
                 place.width() * widthFactor, place.height() * heightFactor);
}

} // namespace

class TestProportionalLayout : public QObject
{
    Q_OBJECT

private slots:
    void captureWritesTags_data();
    void captureWritesTags();
    void captureRecordsWindowSize();
    void wholeRatiosScaleMatchingMeasures_data();
    void wholeRatiosScaleMatchingMeasures();
    void placesDependOnlyOnWindowSize();
    void recordedFieldsReadAsLeadingWholeNumbers_data();
    void recordedFieldsReadAsLeadingWholeNumbers();
    void windowCapturedAtNoSizeIsLeftAlone();
};

void TestProportionalLayout::captureWritesTags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");

    // Each field carries a leading blank where a minus sign would go, and fields are joined by
    // commas, as the negative row shows.
    QTest::newRow("text box") << "RicezionePrincipale" << " 120, 2700, 10875, 3195";
    QTest::newRow("hidden frame") << "Frame1" << " 2280, 1440, 1155, 975";
    QTest::newRow("hidden, in frame") << "chkAttach" << " 420, 420, 195, 210";
    QTest::newRow("in frame") << "FromField" << " 720, 180, 315, 255";
    QTest::newRow("disabled frame") << "Bottoni" << " 9960, 600, 1035, 615";
    QTest::newRow("in disabled frame") << "Cancella" << " 120, 240, 795, 255";
    QTest::newRow("hidden button") << "Quit" << " 60, 120, 1335, 495";
    QTest::newRow("light") << "Led(0)" << " 1440, 420, 135, 195";
    QTest::newRow("list view") << "lvMessaggi" << " 120, 660, 9795, 1995";
    QTest::newRow("negative place") << "Overhang" << "-120,-60, 300, 150";
}

void TestProportionalLayout::captureWritesTags()
{
    QFETCH(QString, name);
    QFETCH(QString, tag);

    SyntheticMain main;
    QVERIFY(ShowAndCapture(main));
    // Compared as exact text, so spacing and separators are part of what capture writes.
    QCOMPARE(main.control(name)->property(LayoutTagProperty).toString(), tag);
}

void TestProportionalLayout::captureRecordsWindowSize()
{
    SyntheticMain main;
    QVERIFY(ShowAndCapture(main));
    QCOMPARE(main.layout->OrigWidth, main.window.width() * 15);
    QCOMPARE(main.layout->OrigHeight, main.window.height() * 15);
    // The menu bar belongs to the outer size the ratios come from.
    QVERIFY(main.layout->OrigHeight > main.window.centralWidget()->height() * 15);
    // The "stale" tags set in SyntheticMain are gone after capture.
    for (QObject *object : main.placeless)
        QCOMPARE(object->property(LayoutTagProperty).toString(), QString());
}

void TestProportionalLayout::wholeRatiosScaleMatchingMeasures_data()
{
    QTest::addColumn<int>("widthFactor");
    QTest::addColumn<int>("heightFactor");

    QTest::newRow("double width") << 2 << 1;
    QTest::newRow("double height") << 1 << 2;
    QTest::newRow("double both") << 2 << 2;
}

void TestProportionalLayout::wholeRatiosScaleMatchingMeasures()
{
    QFETCH(int, widthFactor);
    QFETCH(int, heightFactor);

    SyntheticMain main;
    QVERIFY(ShowAndCapture(main));
    const QList<QRect> start = main.geometries();
    QList<QFont> fonts;
    for (const QWidget *widget : main.placed)
        fonts.append(widget->font());
    const QSize startSize = main.window.size();

    // Whole factors make every place scale to exact pixels, compared without tolerance: Look's tag
    // 60, 120 gives 4, 8 px, then 8, 8 when only the width doubles.
    QVERIFY(ResizeWindow(main.window, QSize(startSize.width() * widthFactor, startSize.height() * heightFactor)));

    // Places inside frames are relative to the frame, so these also show
    // controls keeping their share of a scaled frame.
    for (qsizetype i = 0; i < main.placed.size(); ++i) {
        QCOMPARE(main.placed[i]->geometry(), Scaled(start[i], widthFactor, heightFactor));
        QCOMPARE(main.placed[i]->font(), fonts[i]);
    }
    QVERIFY(main.control("Quit")->isHidden());
    for (QObject *object : main.placeless)
        QCOMPARE(object->property(LayoutTagProperty).toString(), QString());
}

void TestProportionalLayout::placesDependOnlyOnWindowSize()
{
    SyntheticMain main;
    QVERIFY(ShowAndCapture(main));
    const QSize startSize = main.window.size();
    const QList<QRect> start = main.geometries();

    // Ratios with no short binary form, shrinking and growing, repeated.
    const QList<QSize> sizes = {{1001, 577}, {523, 311}, {777, 1013}, {1001, 577}, {611, 419},
                                {1234, 701}, {523, 311}, {739, 421}, {1001, 577}, {777, 1013}};
    // Maps each size to the places first seen at it; a repeat must match exactly, whatever sizes
    // came between.
    QHash<int, QList<QRect>> seen;
    for (const QSize &size : sizes) {
        QVERIFY(ResizeWindow(main.window, size));
        // Heights here stay under 10000, so width times 10000 plus height is unique per size, e.g.
        // 1001×577 gives 10010577.
        const int key = size.width() * 10000 + size.height();
        if (seen.contains(key))
            QCOMPARE(main.geometries(), seen.value(key));
        else
            seen.insert(key, main.geometries());
    }
    // Guards against a layout that never moved, which would pass the repeats trivially.
    QVERIFY(seen.value(1001 * 10000 + 577) != start);

    QVERIFY(ResizeWindow(main.window, startSize));
    // Returning to the start size restores the start places, so rounding does not build up over
    // the ten resizes.
    QCOMPARE(main.geometries(), start);
}

void TestProportionalLayout::recordedFieldsReadAsLeadingWholeNumbers_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QRect>("place");

    // Look's tag is read at the captured window size, so the ratio is 1 and each field is divided
    // by 15: 150, 300, 450, 600 give 10, 20, 30, 40.
    QTest::newRow("own form") << " 150, 300, 450, 600" << QRect(10, 20, 30, 40);
    // Blanks around numbers are skipped: 45, 60, 75, 90 give 3, 4, 5, 6.
    QTest::newRow("blanks around fields") << "  45 , 60 ,75,90 " << QRect(3, 4, 5, 6);
    QTest::newRow("missing fields") << " 150, 300" << QRect(10, 20, 0, 0);
    QTest::newRow("empty") << "" << QRect(0, 0, 0, 0);
    // A field reads its leading number, or 0 if it has none: "abc" and "x15" give 0, and "150px"
    // gives 150, so 10 px.
    QTest::newRow("not numbers") << "abc, x15, 150px, 90" << QRect(0, 0, 10, 6);
    // 22.5 goes to 22 (1 px; 23 would give 2), 37.5 to 38 (3 px).
    QTest::newRow("halves to even") << "-15, 37.5, 22.5, .5" << QRect(-1, 3, 1, 0);
}

void TestProportionalLayout::recordedFieldsReadAsLeadingWholeNumbers()
{
    QFETCH(QString, tag);
    QFETCH(QRect, place);

    SyntheticMain main;
    QVERIFY(ShowAndCapture(main));
    QWidget *look = main.control("Look");
    look->setProperty(LayoutTagProperty, tag);
    main.layout->Resize();
    QCOMPARE(look->geometry(), place);
}

void TestProportionalLayout::windowCapturedAtNoSizeIsLeftAlone()
{
    QWidget window;
    // At 0×0 the window records an OrigWidth of 0, leaving no ratio to scale by.
    window.resize(0, 0);
    auto *child = new QLabel(&window);
    child->setGeometry(10, 20, 30, 40);
    ProportionalLayout layout(&window);
    layout.CaptureLayout({child});
    QCOMPARE(layout.OrigWidth, 0);

    window.resize(200, 100);
    // Resize leaves the child where it was rather than scaling from a zero size.
    layout.Resize();
    QCOMPARE(child->geometry(), QRect(10, 20, 30, 40));
}

QTEST_MAIN(TestProportionalLayout)
#include "tst_proportionallayout.moc"
