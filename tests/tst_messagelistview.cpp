// The message list keeps up with rows appended in quick succession: each is
// in the list at once, the view catches up within the layout interval, and a
// burst does not lay the whole list out again for every row.
#include "app/messagelistview.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// Counts each full layout pass. The override still calls the base, so the view behaves as usual
// while being counted.
class CountingList : public MessageListView {
public:
    int layouts = 0;
    void doItemsLayout() override
    {
        ++layouts;
        MessageListView::doItemsLayout();
    }
};

QTreeWidgetItem *Row(int number)
{
    return new QTreeWidgetItem(QStringList{QString::number(number), QStringLiteral("Mario Rossi <m@x>")});
}

} // namespace

class MessageListViewTest : public QObject {
    Q_OBJECT

private slots:
    void burstOfRowsIsListedAtOnceAndShownSoon();
    void layingOutShowsEveryRowAtOnce();
    void rowsInsertedBeforeOthersAreLaidOutAsUsual();
};

void MessageListViewTest::burstOfRowsIsListedAtOnceAndShownSoon()
{
    CountingList list;
    list.setColumnCount(2);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The first layout happens before the count is reset, so only the passes caused by the
    // appended rows are counted.
    list.doItemsLayout();
    list.layouts = 0;

    QElapsedTimer clock;
    clock.start();
    const int rows = 2000;
    for (int number = 1; number <= rows; ++number) {
        list.addTopLevelItem(Row(number));
        // As the mailbox check does between two messages.
        QCoreApplication::processEvents();
        // Each row is in the list at once, in order, even if the view has not laid it out yet.
        QCOMPARE(list.topLevelItemCount(), number);
        QCOMPARE(list.topLevelItem(number - 1)->text(0), QString::number(number));
    }
    const qint64 elapsed = clock.elapsed();

    // At most one layout per interval elapsed, plus two. For example, 1000 ms at a 100 ms interval
    // allows 12 passes for 2000 rows, instead of one per row.
    QVERIFY2(list.layouts <= elapsed / MessageListView::LayoutIntervalMs + 2,
             qPrintable(QStringLiteral("%1 layouts in %2 ms").arg(list.layouts).arg(elapsed)));
    // The last row gets a visible rect once the delayed layout has run, which QTRY waits for.
    QTRY_VERIFY(!list.visualItemRect(list.topLevelItem(rows - 1)).isEmpty());
}

void MessageListViewTest::layingOutShowsEveryRowAtOnce()
{
    MessageListView list;
    list.setColumnCount(2);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.doItemsLayout();
    for (int number = 1; number <= 20; ++number)
        list.addTopLevelItem(Row(number));

    // An explicit layout is done at once, without waiting for the interval, so the twentieth row
    // is placed right away and can be made current.
    list.doItemsLayout();

    QVERIFY(!list.visualItemRect(list.topLevelItem(19)).isEmpty());
    list.setCurrentItem(list.topLevelItem(19));
    QCOMPARE(list.currentItem(), list.topLevelItem(19));
}

void MessageListViewTest::rowsInsertedBeforeOthersAreLaidOutAsUsual()
{
    MessageListView list;
    list.setColumnCount(2);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.addTopLevelItem(Row(2));
    list.doItemsLayout();

    // A row inserted in front of others is laid out as soon as events are processed, so the old
    // row moves below it.
    list.insertTopLevelItem(0, Row(1));
    QCoreApplication::processEvents();

    const QRect first = list.visualItemRect(list.topLevelItem(0));
    const QRect second = list.visualItemRect(list.topLevelItem(1));
    QVERIFY(!first.isEmpty());
    QVERIFY(second.top() > first.top());
}

QTEST_MAIN(MessageListViewTest)
#include "tst_messagelistview.moc"
