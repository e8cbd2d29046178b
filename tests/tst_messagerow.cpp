// A message row keeps its texts and mark itself: what the list's model, its
// sorting and its accessibility read must be what was given, and a text
// changed later (a deletion's mark) must read back and reach the view.
#include "app/messagerow.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

// QTEST_MAIN runs each private slot as one test case. Each puts MessageRow items into a real
// QTreeWidget, so every check goes through the widget's own model.
class MessageRowTest : public QObject {
    Q_OBJECT

private slots:
    void modelReadsTheRowsTexts();
    void changedTextReadsBackAndReachesTheView();
};

namespace {
// Fills an 8 by 8 pixmap with one colour, so each mark has its own cache key for the tests to
// compare.
QIcon Mark(Qt::GlobalColor colour)
{
    QPixmap image(8, 8);
    image.fill(colour);
    return QIcon(image);
}

// Sender and recipient are fixed, so only the first column's text, the subject and the mark differ
// between rows.
MessageRow *Row(const QString &size, const QString &subject, const QIcon &mark)
{
    return new MessageRow({size, QStringLiteral("Anna <a@x>"), QStringLiteral("b@x"), subject}, mark, QDateTime(), 1200);
}
} // namespace

void MessageRowTest::modelReadsTheRowsTexts()
{
    const QIcon red = Mark(Qt::red);
    QTreeWidget list;
    list.setColumnCount(MessageRow::TextColumns);
    list.addTopLevelItems({Row(QStringLiteral(",9k"), QStringLiteral("zeta"), red),
                           Row(QStringLiteral("1,2k"), QStringLiteral("alfa"), Mark(Qt::blue))});
    const QAbstractItemModel *model = list.model();
    QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral(",9k"));
    QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("Anna <a@x>"));
    QCOMPARE(model->data(model->index(0, 2)).toString(), QStringLiteral("b@x"));
    QCOMPARE(model->data(model->index(0, 3)).toString(), QStringLiteral("zeta"));
    // Equal cache keys show the very icon given comes back. The mark is set on column 0 only, so
    // column 1 has none.
    QCOMPARE(list.topLevelItem(0)->icon(0).cacheKey(), red.cacheKey());
    QVERIFY(list.topLevelItem(0)->icon(1).isNull());

    // Sorting on the subject column must move "alfa" above "zeta", so sorting reads the row's
    // stored subject.
    list.sortItems(3, Qt::AscendingOrder);
    QCOMPARE(list.topLevelItem(0)->text(3), QStringLiteral("alfa"));
}

void MessageRowTest::changedTextReadsBackAndReachesTheView()
{
    QTreeWidget list;
    list.setColumnCount(MessageRow::TextColumns);
    MessageRow *row = Row(QStringLiteral("1,2k"), QStringLiteral("alfa"), QIcon());
    list.addTopLevelItem(row);
    // Each change made through the row must reach the view as exactly one dataChanged.
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);

    row->setText(0, DeletedMark);
    QCOMPARE(row->text(0), DeletedMark);
    QVERIFY(row->isMarkedDeleted());
    QCOMPARE(row->text(3), QStringLiteral("alfa"));
    QCOMPARE(changed.size(), 1);
    // The signal's first argument is the top-left index, which must be the changed column 0.
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().column(), 0);

    const QIcon green = Mark(Qt::green);
    row->setIcon(0, green);
    QCOMPARE(row->icon(0).cacheKey(), green.cacheKey());
    QCOMPARE(changed.size(), 2);
}

QTEST_MAIN(MessageRowTest)
#include "tst_messagerow.moc"
