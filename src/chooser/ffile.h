#pragma once

#include "chooser/volumelist.h"

#include <QDialog>

class FileList;
class FolderList;
class QComboBox;
class QLineEdit;
class QPushButton;

// The keywords a caller puts into the chooser's Tag before showing it.
inline const QString SelectFileTag = QStringLiteral("SELFILEPRM");
inline const QString SelectFolderTag = QStringLiteral("SELDIR");

// Modal drive, folder and file browser. The caller sets Tag to a keyword,
// runs exec(), and reads the answer from Tag: the chosen file's full path,
// the chosen folder with a trailing separator, or empty when nothing was
// chosen (Cancel or the close box).
class FFile : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString Tag READ Tag WRITE setTag)

public:
    explicit FFile(QWidget *parent = nullptr);
    // Offers the given volume roots in the drive list instead of the mounted ones.
    explicit FFile(const QStringList &volumeRoots, QWidget *parent = nullptr);

    QString Tag() const { return TagText; }
    void setTag(const QString &tag) { TagText = tag; }

    // Every way of leaving without a choice clears Tag.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Activate();
    void DriveBox_Change(int index);
    void DirBox_Change(const QString &folder);
    void DirBox_Open(const QString &folder);
    void TipoFile_Click();
    void FileBox_Click();
    void FileBox_KeyPress();
    void Ok_Click();
    void Annulla_Click();

    void applyFileType(int index);
    // The file list's folder with one trailing separator.
    QString chosenFolder() const;

    VolumeList Volumes;
    QString TagText;

    QPushButton *Annulla;
    QPushButton *Ok;
    QComboBox *TipoFile;
    QLineEdit *NomeFile;
    FileList *FileBox;
    FolderList *DirBox;
    QComboBox *DriveBox;
};
