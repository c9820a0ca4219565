// The store is read at most once a run, under the run's lock, at the first
// command that needs it: a target without a store pays that one look, and
// only in a run that updates or asks for billing. A store that is damaged
// or out of reach is never written over: the updates go on with the log
// and say so, and B leaves it where it is.
#include "korvel/billing_command.h"

#include "korvel/export_command.h"
#include "korvel/report.h"
#include "log/billing_count.h"
#include "log/billing_file.h"
#include "log/billing_report.h"
#include "log/billing_text.h"
#include "log/export.h"
#include "store/target.h"

namespace korvel {

namespace {

std::string store_name(const Run& r) {
    return store::file_name(*r.target, store::TargetFile::kBill);
}

// Reads the store if no command of the run has; a store in another zone
// than the run's is said the one time it is read.
void read_store(Run& r, std::vector<BillingNotice>& notices) {
    RunBilling& b = r.billing;
    if (b.state != RunBilling::kNotRead) return;
    log::BillLoad load = log::load_bill(r.target->dir.fd, store_name(r));
    switch (load.status) {
        case log::BillLoad::kMissing: b.state = RunBilling::kNone; return;
        case log::BillLoad::kDamaged:
            b.state = RunBilling::kDamaged;
            b.damaged_line = load.damaged_line;
            return;
        case log::BillLoad::kUnreadable:
            b.state = RunBilling::kUnreadable;
            b.failure = std::move(load.failure);
            return;
        case log::BillLoad::kLoaded: break;
    }
    b.state = RunBilling::kLoaded;
    b.store = std::move(load.store);
    const std::string zone = r.context->zone();
    if (b.store.zone != zone) {
        BillingNotice n;
        n.kind = BillingNotice::kZoneDiffers;
        n.file = store_name(r);
        n.store_zone = b.store.zone;
        n.run_zone = zone;
        notices.push_back(std::move(n));
    }
}

BillingError error_of(BillingError::Kind kind, std::string file) {
    BillingError e;
    e.kind = kind;
    e.file = std::move(file);
    return e;
}

// What stands in the way of a store that is there but not loaded, as the
// error B and the export stop with.
BillingError not_loaded(const Run& r) {
    const RunBilling& b = r.billing;
    BillingError e = error_of(BillingError::kDamaged, store_name(r));
    if (b.state == RunBilling::kUnreadable) {
        e.kind = BillingError::kUnreadable;
        e.failure = b.failure;
    }
    e.line = b.damaged_line;
    return e;
}

}  // namespace

Verdict start_billing(Run& r) {
    RunContext& c = *r.context;
    std::vector<BillingNotice> notices;
    read_store(r, notices);
    report_billing(c, r.speaker, notices);
    RunBilling& b = r.billing;
    // One is there, damaged or not: B leaves it as it is.
    if (b.state == RunBilling::kLoaded || b.state == RunBilling::kDamaged) return Verdict::kGoOn;
    if (b.state == RunBilling::kUnreadable) {
        return report_billing_error(c, r.speaker, not_loaded(r));
    }

    const log::BillStart start = log::start_bill(r.log, r.sample_time, c.zone());
    switch (start.status) {
        case log::BillStart::kStarted: break;
        case log::BillStart::kZoneNotStorable:
            return report_billing_error(c, r.speaker,
                                        error_of(BillingError::kZoneNotStorable, store_name(r)));
        case log::BillStart::kOutOfCalendar: {
            BillingError e = error_of(BillingError::kOutOfCalendar, store_name(r));
            e.time = log::has_sample(r.log.newest_sample()) ? r.log.newest_sample().time
                                                            : r.sample_time;
            return report_billing_error(c, r.speaker, e);
        }
    }
    if (std::optional<base::SystemFailure> failed =
            store::replace_store(*r.target, log::bill_text(start.store), c.umask)) {
        // As the log's two messages: the temporary not made, or the store not written.
        const base::Step step = failed->step;
        const bool creating =
            step == base::Step::kCreate || step == base::Step::kOpen || step == base::Step::kRule;
        BillingError e = creating
                             ? error_of(BillingError::kCannotCreate,
                                        store::temporary_name(*r.target, store::TargetFile::kBill))
                             : error_of(BillingError::kCannotWrite, store_name(r));
        e.failure = std::move(*failed);
        return report_billing_error(c, r.speaker, e);
    }
    b.state = RunBilling::kLoaded;
    b.store = start.store;
    return Verdict::kGoOn;
}

std::optional<BillingFormat> billing_format(const std::string& word) {
    if (word == "billing") return BillingFormat::kCsv;
    if (word == "billing-json") return BillingFormat::kJson;
    return std::nullopt;
}

Verdict export_billing(Run& r, BillingFormat format, const std::string& file) {
    RunContext& c = *r.context;
    std::vector<BillingNotice> notices;
    read_store(r, notices);
    report_billing(c, r.speaker, notices);
    const RunBilling& b = r.billing;
    if (b.state == RunBilling::kNone) {
        return report_billing_error(c, r.speaker,
                                    error_of(BillingError::kNoStore, r.speaker.base_name));
    }
    if (b.state != RunBilling::kLoaded) return report_billing_error(c, r.speaker, not_loaded(r));
    const std::string text = format == BillingFormat::kCsv
                                 ? log::bill_csv(b.store)
                                 : log::bill_json(b.store, r.speaker.base_name);
    return deliver_export(r, file, text);
}

StorePlan plan_store(Run& r, std::span<const log::Row> rows) {
    StorePlan plan;
    read_store(r, plan.notices);
    const RunBilling& b = r.billing;
    BillingNotice n;
    n.file = store_name(r);
    switch (b.state) {
        case RunBilling::kNotRead:
        case RunBilling::kNone: return plan;
        case RunBilling::kDamaged:
            n.kind = BillingNotice::kDamaged;
            n.line = b.damaged_line;
            plan.notices.push_back(std::move(n));
            return plan;
        case RunBilling::kUnreadable:
            n.kind = BillingNotice::kUnreadable;
            n.failure = b.failure;
            plan.notices.push_back(std::move(n));
            return plan;
        case RunBilling::kLoaded: break;
    }
    plan.store = b.store;
    const log::BillCount count = log::count_new_rows(plan.store, rows);
    // Nothing settled since the last update: the file already says it all.
    if (count.counted == 0 && count.missed == 0) return plan;
    plan.text = log::bill_text(plan.store);
    return plan;
}

void keep_store(Run& r, StorePlan& plan, const store::StoreOutcome& written) {
    switch (written.status) {
        case store::StoreOutcome::kReplaced:
        case store::StoreOutcome::kStaged: r.billing.store = std::move(plan.store); break;
        case store::StoreOutcome::kNotReplaced: {
            BillingNotice n;
            n.kind = BillingNotice::kNotWritten;
            n.file = written.file;
            n.failure = written.failure;
            plan.notices.push_back(std::move(n));
            break;
        }
        // The log's own rename failed and said so; the store stays behind it.
        case store::StoreOutcome::kLogNotInPlace:
        case store::StoreOutcome::kNone: break;
    }
}

}  // namespace korvel
