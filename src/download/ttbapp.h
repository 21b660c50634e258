#pragma once

#include <QString>

// The relay settings of the run: filled once at start, read by every item request.
struct TTBAPP
{
    QString AppKey;
    QString AppSecret;
    QString ServiceURL; // "http://" + Host + "/openapi/getdata.aspx"
    QString RefererURL; // "http://" + Host
    QString Host;       // the relay server address, may carry a port
    QString Response;   // the last relay answer
};
