#pragma once

#include <QListWidget>

// The chooser's file list: the normal files of one folder whose names match a
// pattern. It reads the folder whenever the folder or the pattern is set.
class FileList : public QListWidget
{
    Q_OBJECT

public:
    explicit FileList(QWidget *parent = nullptr);

    QString path() const { return Folder; }
    void setPath(const QString &folder);

    QString pattern() const { return Pattern; }
    void setPattern(const QString &pattern);

    void refresh();

    // The bare name of the selected entry, empty when none is selected.
    QString selectedName() const;

signals:
    void backspacePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString Folder;
    QString Pattern;
};
