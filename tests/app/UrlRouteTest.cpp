// Links of the program's scheme: which open the cat house and which hand over
// an invite code.
#include "app/UrlRoute.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlRoute, TableOfLinks)
{
    const QString good = "MWDR-ABCD-EFGH";
    struct Case {
        const char* url;
        bool openHouse;
        std::optional<QString> code;
    };
    const Case cases[] = {
        {"mewdrift://invite?code=MWDR-ABCD-EFGH", true, good},
        // Lower case and a trailing line break are accepted, trimmed and upper-cased.
        {"mewdrift://invite?code=mwdr-abcd-efgh%0A", true, good},
        {"mewdrift://invite?code=%20%09MWDR-abcd-EFGH%0D%0A", true, good},
        {"mewdrift://invite/?x=1&code=MWDR-2345-6789", true, QString("MWDR-2345-6789")},
        // Letters and digits outside the alphabet, short groups, extra text:
        // no code, but the house still opens.
        {"mewdrift://invite?code=MWDR-ABCO-EFGH", true, std::nullopt},
        {"mewdrift://invite?code=MWDR-ABC0-EFGH", true, std::nullopt},
        {"mewdrift://invite?code=MWDR-ABCI-EFGH", true, std::nullopt},
        {"mewdrift://invite?code=MWDR-ABC1-EFGH", true, std::nullopt},
        {"mewdrift://invite?code=MWDR-ABC-EFG", true, std::nullopt},
        {"mewdrift://invite?code=MWDR-ABCD-EFGHJ", true, std::nullopt},
        {"mewdrift://invite?code=XMWDR-ABCD-EFGH", true, std::nullopt},
        {"mewdrift://invite?code=MWDR-AB%20D-EFGH", true, std::nullopt},
        // The first "code" item wins, even when it has no value.
        {"mewdrift://invite?code=&code=MWDR-ABCD-EFGH", true, std::nullopt},
        {"mewdrift://invite?code&code=MWDR-ABCD-EFGH", true, std::nullopt},
        {"mewdrift://invite?code=MWDR-ABCD-EFGH&code=MWDR-JKLM-NPQR", true, good},
        // Item names are exact.
        {"mewdrift://invite?Code=MWDR-ABCD-EFGH", true, std::nullopt},
        {"mewdrift://invite", true, std::nullopt},
        {"mewdrift://invite?", true, std::nullopt},
        {"mewdrift://open", true, std::nullopt},
        {"mewdrift://open?code=MWDR-ABCD-EFGH", true, std::nullopt},
        // Hosts are compared exactly; anything else does nothing.
        {"mewdrift://Invite?code=MWDR-ABCD-EFGH", false, std::nullopt},
        {"mewdrift://OPEN", false, std::nullopt},
        {"mewdrift://other", false, std::nullopt},
        {"mewdrift:invite?code=MWDR-ABCD-EFGH", false, std::nullopt},
        {"mewdrift:///invite", false, std::nullopt},
        {"", false, std::nullopt},
        {"not a url at all %%%", false, std::nullopt},
        {"mewdrift://inv ite", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const UrlRoute r = routeUrl(QString::fromUtf8(c.url));
        EXPECT_EQ(r.openHouse, c.openHouse) << c.url;
        EXPECT_EQ(r.code, c.code) << c.url;
    }
}

TEST(UrlRoute, OverlongLinksAreDropped)
{
    const QString padded = "mewdrift://invite?code=MWDR-ABCD-EFGH&pad=" + QString(kMaxUrlLength, u'x');
    EXPECT_EQ(routeUrl(padded), UrlRoute{});
    const QString fits = "mewdrift://invite?code=MWDR-ABCD-EFGH&pad=";
    EXPECT_EQ(routeUrl(fits + QString(kMaxUrlLength - fits.size(), u'x')).code, QString("MWDR-ABCD-EFGH"));
}

} // namespace
