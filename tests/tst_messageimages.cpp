/*
 * Checks the images of the message list: there are exactly four of them, each is 16 by 16 and no
 * two are equal. At one sampled pixel, the first is grey, the second yellow and the fourth red.
 */
#include "session/messageimages.h"

#include <QTest>

class MessageImagesTest : public QObject {
    Q_OBJECT

private slots:
    void listImagesAreFourDistinctSmallImages();
    void listImagesComeInOrder();
};

void MessageImagesTest::listImagesAreFourDistinctSmallImages()
{
    const QList<QPixmap> images = MessageListImages();
    QCOMPARE(images.size(), 4);
    for (qsizetype i = 0; i < images.size(); ++i) {
        QCOMPARE(images.at(i).size(), QSize(16, 16));
        // Each pair is compared once, by comparing each image with every earlier one.
        for (qsizetype j = 0; j < i; ++j)
            QVERIFY2(images.at(i).toImage() != images.at(j).toImage(),
                     qPrintable(QStringLiteral("images %1 and %2 are equal").arg(j).arg(i)));
    }
}

void MessageImagesTest::listImagesComeInOrder()
{
    // Sample the middle of the sheets and of the palm.
    const QList<QPixmap> images = MessageListImages();
    // The same point (9, 12) is sampled in each image. The third image is only checked for being
    // distinct.
    const QColor grey = images.at(0).toImage().pixelColor(9, 12);
    const QColor yellow = images.at(1).toImage().pixelColor(9, 12);
    const QColor red = images.at(3).toImage().pixelColor(9, 12);
    QVERIFY(grey.saturation() < 30 && grey.value() > 150);
    QVERIFY(yellow.hue() > 40 && yellow.hue() < 65 && yellow.saturation() > 100);
    // Red sits at the wrap of the hue circle, so hues just below 360 count as well as those just
    // above 0.
    QVERIFY((red.hue() < 10 || red.hue() > 350) && red.saturation() > 150);
}

QTEST_MAIN(MessageImagesTest)
#include "tst_messageimages.moc"
