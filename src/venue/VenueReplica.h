#pragma once

#include "core/admission/CodeList.h"
#include "core/admission/ListHeadings.h"
#include "core/admission/ListRules.h"
#include "core/admission/ListWriter.h"
#include "core/state/PaneSink.h"
#include "venue/TicketReplica.h"
#include "venue/VenueDecision.h"
#include "venue/VenueLoader.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The gateway's own copy of the shared lists: the valid codes, the cards and
// the codes used today, and of the typed tickets with the venue's capacity
// (TicketReplica). The panes show it; when the store cannot be reached the
// scans are decided against it. It is kept on the disk in a folder of the
// site ("Venue/"), so that a start while the store is down can still decide.
class VenueReplica : public QObject {
    Q_OBJECT
public:
    VenueReplica(QString folder, PaneSink& to, QObject* parent = nullptr);

    CodeList valid{listheadings::kValidCaption};
    CodeList card{listheadings::kCardCaption};
    CodeList used{listheadings::kUsedCaption};
    ListRules rules{valid, card, used};
    // Changed through its own calls; saveSoon() or saveTicketsSoon() writes it.
    TicketReplica tickets;

    const QByteArray& day() const { return day_; }
    // A new day begins with nobody inside: the used list empties.
    void setDay(const QByteArray& day);

    // Reads the copy that the disk holds; the used list only if it is `today`'s.
    void loadFromDisk(const QByteArray& today);

    // A load of the store's lists has begun (VenueLoader): changes applied
    // from now on are applied again over the lists it brings, which may be
    // older than they are; work handed to whenLoaded() waits for it.
    void beginLoad();
    bool loading() const { return loading_; }
    // The lists loaded, taken over in one step.
    void takeOver(VenueLoader::Lists lists);
    // The load is over, taken over or failed: the work that waited runs, in order.
    void endLoad();
    // Runs `work` now, or once the load under way is over.
    void whenLoaded(std::function<void()> work);

    // What an admission made elsewhere did to the lists.
    void apply(VenueDecision::Kind kind, const QByteArray& code, bool took, bool gaveBack);
    // A code an import added to or removed from a list. An import never makes
    // a used code valid again, so a valid code added that was used today was
    // given back (its admission annulled) or revived on purpose: it is no
    // longer used.
    enum class List { Valid, Card };
    void applyListChange(List list, bool added, const QByteArray& code);

    // Writes the copy to the disk soon (changes within a second fold into one write).
    void saveSoon();
    // Writes the tickets' copy soon: within five seconds, as writing many
    // thousand tickets costs more than a list (changes meanwhile fold into
    // one write; the journal keeps what was decided offline).
    void saveTicketsSoon();
    // Writes what changed and waits for the writes: for the end of the run.
    void finishSaves();

private:
    QString usedPath(const QByteArray& day) const;
    void save();
    void saveTickets();

    const QString folder_;
    PaneSink& to_;
    QByteArray day_;
    QTimer saveTimer_;
    QTimer ticketsTimer_;
    std::unique_ptr<ListWriter> validWriter_;
    std::unique_ptr<ListWriter> cardWriter_;
    std::unique_ptr<ListWriter> ticketsWriter_;
    std::unique_ptr<ListWriter> usedWriter_;
    QByteArray usedWriterDay_;
    bool loading_ = false;
    std::vector<std::function<void()>> sinceLoad_;  // changes to apply again over the loaded lists
    std::deque<std::function<void()>> waiting_;      // work held until the load is over
};
