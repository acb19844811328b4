/*
 * Takes a question through its checks, reads the provider and key, sends it over the hosted or the
 * own-key road and publishes the outcome through signals. Typed questions pass through send, which
 * hands them to perform, the step that starts the request. Each request has its own call object:
 * its reply is published only if that object was not cancelled, and a closing step shared by both
 * roads then clears it. The key test runs beside this and leaves the published state alone.
 */
#include "ask/AskService.h"

#include "ask/AskSettings.h"
#include "cat/CatStore.h"
#include "config/Graphemes.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"


#include <algorithm>
#include <limits>

namespace {

bool listsProvider(const std::vector<std::string>& ids, const QString& id)
{
    const std::string wanted = id.toStdString();
    return std::find(ids.begin(), ids.end(), wanted) != ids.end();
}

} // namespace

AskService& AskService::shared()
{
    // Never deleted, so it does not depend on the order in which statics are destroyed at exit.
    static AskService* s = new AskService;
    return *s;
}

void AskService::setState(const State& s)
{
    // The signal goes out even when the new state equals the old one.
    state_ = s;
    emit stateChanged();
}

void AskService::setHeard(const std::optional<QString>& h)
{
    heard_ = h;
    emit heardChanged();
}

void AskService::setRemaining(std::optional<qint64> r)
{
    remaining_ = r;
    emit remainingChanged();
}

void AskService::setReadingLink(bool on)
{
    readingLink_ = on;
    emit readingLinkChanged();
}

void AskService::cancelTask()
{
    // The pointer stays set here; the request's own closing step clears it when its callback runs.
    if (task_)
        task_->cancel();
}

qint64 AskService::remainingFrom(qint64 used, qint64 limit)
{
    qint64 diff = 0;
    // A plain case: used 3 of 10 leaves 7, and used 12 of 10 gives -2, which becomes 0. The
    // subtraction can overflow only when the signs differ: a negative used count makes the result
    // too large, so it becomes the maximum, and otherwise it is too small and becomes 0.
    if (__builtin_sub_overflow(limit, used, &diff))
        diff = used < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(diff, 0);
}

void AskService::send(const QString& question, const std::optional<QString>& context)
{
    // Dropped without a failure, so the running question keeps its state.
    if (state_.isLoading() || reading_)
        return;
    const QString q = question.trimmed();
    if (q.isEmpty())
        return;
    const qint64 maxChars = SharedConfig::ask().limits.maxQuestionChars;
    // Four times the configured count is let through: with 500 set, 2000 characters pass and 2001
    // fail. The division guards the multiplication against overflow.
    const qint64 limit = maxChars > std::numeric_limits<qint64>::max() / 4 ? std::numeric_limits<qint64>::max()
                                                                            : maxChars * 4;
    // Counts graphemes, so a character built from several code points counts once.
    if (Graphemes::count(q) > limit) {
        setState(State::failed({AskFailure::Kind::TooLong}));
        return;
    }
    perform(q, context, std::nullopt);
}

void AskService::perform(const QString& question, const std::optional<QString>& context,
                         const std::optional<QByteArray>& audio)
{
    // A keyring read may run the event loop; a second question meanwhile is dropped.
    if (reading_)
        return;
    AskSettings& settings = AskSettings::shared();
    const AskConfig& config = SharedConfig::ask();
    const QString provider = settings.provider();
    // A voice question also takes the hosted road when the chosen provider is not listed for
    // audio, even if the user has a key for it.
    const bool hosted = provider == AskSettings::kHosted || (audio && !listsProvider(config.audio.providers, provider));

    // Raised just around the key read, so a question that arrives through the event loop meanwhile
    // is turned away above.
    reading_ = true;
    const QString key = settings.key(provider).value_or(QString());
    reading_ = false;
    // Only the own-key road needs a key; this ends before the loading state is set or a call is
    // made.
    if (!hosted && key.isEmpty()) {
        setState(State::failed({AskFailure::Kind::NoKey}));
        return;
    }
    const QString model = settings.model(provider);
    const AnswerLength length = settings.length();

    // Every road passes here: the context is bounded once, for all of them.
    std::optional<QString> ctx = context;
    if (ctx)
        *ctx = Graphemes::left(*ctx, config.limits.maxContextChars);

    // From here on send turns further questions away until an outcome or a reset replaces this
    // state.
    setState(State::loading());
    setHeard(std::nullopt);

    auto* call = new AskCall(this);
    task_ = call;

    // True only for a question that holds a link and comes without context.
    setReadingLink(!context && AskClient::firstURL(question).has_value());
    const QString installId = CatStore::shared().installId();
    const QString lang = rawValue(L10n::lang());

    QPointer<AskService> self(this);
    // Runs last on both roads, after a cancelled reply too. A newer request may already be in
    // task_, so the pointer is cleared only if it still names this call.
    auto finish = [self, call] {
        call->deleteLater();
        if (self) {
            if (self->task_ == call)
                self->task_ = nullptr;
            self->setReadingLink(false);
        }
    };
    if (hosted) {
        AskClient::askHosted(question, ctx, installId, lang, length, audio, AskClient::session(), call,
                             [self, call, finish](AskClient::Result<AskClient::Hosted> r) {
                                 if (self && !call->isCancelled()) {
                                     if (auto* a = std::get_if<AskClient::Hosted>(&r)) {
                                         // The count and the heard text are set before the state,
                                         // so whoever reacts to the answer finds them up to date.
                                         self->setRemaining(remainingFrom(a->used, a->limit));
                                         self->setHeard(a->heard);
                                         self->setState(State::answer(a->text));
                                         CatStore::shared().setTalks(CatStore::shared().talks() + 1);
                                     } else {
                                         const AskFailure f = std::get<AskFailure>(r);
                                         // A failure carries no counts, so a reached limit is
                                         // turned into zero remaining here.
                                         if (f.kind == AskFailure::Kind::Limit)
                                             self->setRemaining(0);
                                         self->setState(State::failed(f));
                                     }
                                 }
                                 finish();
                             });
    } else {
        AskClient::askByok(question, ctx, installId, lang, provider, model, key, false, length, audio,
                           AskClient::session(), AskByok::Cache::shared(), call,
                           [self, call, finish](AskClient::Result<AskClient::Answer> r) {
                               // As on the hosted road, but the remaining count is left as it was:
                               // this answer brings no counts into it.
                               if (self && !call->isCancelled()) {
                                   if (auto* a = std::get_if<AskClient::Answer>(&r)) {
                                       self->setHeard(a->heard);
                                       self->setState(State::answer(a->text));
                                       // Only a published answer counts as a talk; failures and
                                       // cancelled requests do not.
                                       CatStore::shared().setTalks(CatStore::shared().talks() + 1);
                                   } else {
                                       self->setState(State::failed(std::get<AskFailure>(r)));
                                   }
                               }
                               finish();
                           });
    }
}

void AskService::test(const QString& provider, const QString& model, const QString& key,
                      std::function<void(QString)> done)
{
    const QString installId = CatStore::shared().installId();
    const QString lang = rawValue(L10n::lang());
    // Model and key come from the caller, so values not yet saved can be tested. No call object is
    // passed, so cancelTask does not reach this request.
    AskClient::askByok(QStringLiteral("ping"), std::nullopt, installId, lang, provider, model, key, true,
                       AnswerLength::Normal, std::nullopt, AskClient::session(), AskByok::Cache::shared(), nullptr,
                       [done = std::move(done)](AskClient::Result<AskClient::Answer> r) {
                           if (std::holds_alternative<AskClient::Answer>(r))
                               done(L10n::t(QStringLiteral("ask.test.ok")));
                           else
                               done(L10n::t(std::get<AskFailure>(r).textKey()));
                       });
}
