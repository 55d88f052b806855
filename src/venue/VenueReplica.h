#pragma once

#include "core/admission/CodeList.h"
#include "core/admission/ListHeadings.h"
#include "core/admission/ListRules.h"
#include "core/admission/ListWriter.h"
#include "core/state/PaneSink.h"
#include "venue/VenueDecision.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

// The gateway's own copy of the shared lists: the valid codes, the cards and
// the codes used today. The panes show it; when the store cannot be reached
// the scans are decided against it. It is kept on the disk in a folder of the
// site ("Venue/"), so that a start while the store is down can still decide.
class VenueReplica : public QObject {
    Q_OBJECT
public:
    VenueReplica(QString folder, PaneSink& to, QObject* parent = nullptr);

    CodeList valid{listheadings::kValidCaption};
    CodeList card{listheadings::kCardCaption};
    CodeList used{listheadings::kUsedCaption};
    ListRules rules{valid, card, used};

    const QByteArray& day() const { return day_; }
    // A new day begins with nobody inside: the used list empties.
    void setDay(const QByteArray& day);

    // Reads the copy that the disk holds; the used list only if it is `today`'s.
    void loadFromDisk(const QByteArray& today);

    // The store's lists, codes in list order.
    void replace(const std::vector<QByteArray>& validCodes, const std::vector<QByteArray>& cardCodes,
                 const std::vector<QByteArray>& usedCodes);

    // What an admission made elsewhere did to the lists.
    void apply(VenueDecision::Kind kind, const QByteArray& code, bool took, bool gaveBack);

    // Writes the copy to the disk soon (changes within a second fold into one write).
    void saveSoon();
    // Writes what changed and waits for the writes: for the end of the run.
    void finishSaves();

private:
    QString usedPath(const QByteArray& day) const;
    void save();

    const QString folder_;
    PaneSink& to_;
    QByteArray day_;
    QTimer saveTimer_;
    std::unique_ptr<ListWriter> validWriter_;
    std::unique_ptr<ListWriter> cardWriter_;
    std::unique_ptr<ListWriter> usedWriter_;
    QByteArray usedWriterDay_;
};
