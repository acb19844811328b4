#pragma once
// Bundle information: Info.json generated at build time and installed beside the
// resources (<prefix>/share/mewdrift/Info.json), found relative to the executable.
#include <QString>

struct BundleInfo {
    QString applicationId;   // "CFBundleIdentifier"
    QString version;         // "CFBundleShortVersionString"
    QString platform;        // "MWDRPlatform"
    QString ingestUrl;       // "MWDRIngestURL", empty: no upload
    QString updateFeed;      // "SUFeedURL"
    QString updateKey;       // "SUPublicEDKey"
    QString urlScheme;       // "URLScheme"
    QString siteBase;        // "MWDRSiteBase": https root of the web site, ending in "/"

    static const BundleInfo& shared();
    // Reads one Info.json; missing keys read as empty.
    static BundleInfo load(const QString& path);
};
