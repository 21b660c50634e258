#pragma once

#include "support/appsettings.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// What the demo server knows: the relay account it accepts, its sample items and their
// pictures, and the item answers it gives (its error answers are the test relay's). Everything a
// demo download reads comes from here.

// The relay account of the demo. Only requests signed with this secret are answered.
inline constexpr char DemoAppKey[] = "21000001";
inline constexpr char DemoAppSecret[] = "demo-secret-0f3a9c";
inline constexpr char DemoAccountCode[] = "DEMO-0001";

// The remaining quota the demo starts with; every item answer takes one.
inline constexpr int DemoQuotaAtStart = 10000;

// A picture the server draws at start: a coloured tile with a big label and a caption.
struct DemoPicture
{
    QString path; // on the server, "/pics/…"; the suffix (.png, .jpg) decides the format
    QColor colour;
    QString label;
    QString caption;
    QSize size;
};

struct DemoSku
{
    QString properties; // "pid:vid"
    QString propertiesName;
    QString alias; // property_alias, may be empty
    QString price;
    QString quantity;
    QString outerId;
};

struct DemoPropertyPicture
{
    QString properties;
    DemoPicture picture;
};

struct DemoItem
{
    QString numIid;
    bool mall = false;
    QString title;
    QString nick;
    QString cid;
    QString price;
    QString num;
    QString sales; // for the list row only
    QString state;
    QString city;
    QString outerId;
    QString props;
    QString propsName;
    QString sellPoint;
    QList<DemoSku> skus;
    QList<DemoPicture> itemPictures;
    QList<DemoPropertyPicture> propertyPictures;
    QString descriptionText;               // the description's paragraph
    QList<DemoPicture> descPictures;       // shown with <img src="…">
    std::optional<DemoPicture> background; // a table with background="…", when set
};

// The sample items: two of ordinary shops and two of mall shops.
const QList<DemoItem> &DemoItems();

// Every picture the sample items name.
QList<DemoPicture> DemoPictures();

// The item answer of the relay for `item`, its picture addresses under `baseUrl`
// ("http://127.0.0.1:port").
QByteArray DemoItemAnswer(const DemoItem &item, const QString &baseUrl);

// The sample items as add-links lines (link,title,sales,price), with the canonical links of
// the marketplace's default item hosts.
QStringList DemoItemLines();

// The settings of a program folder whose every maker and relay address is the demo server at
// `hostAndPort` ("127.0.0.1:port"), with the demo's relay account.
AppSettings DemoAppSettings(const QString &hostAndPort);
