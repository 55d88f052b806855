#pragma once

#include <QAbstractListModel>

class CodeList;

// A code list as rows for a list view, read straight from the list: a million
// codes cost no copy, and the view follows every add, remove and load.
class CodeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CodeListModel(const CodeList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const CodeList& list_;
    // The rows the view knows of. The list announces a change after making it,
    // so this count steps through the begin/end pair the view expects.
    int rows_ = 0;
};
