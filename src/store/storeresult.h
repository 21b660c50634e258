#pragma once

#include <QString>

// What a store function read, with the error text beside it: empty on success. Every store
// function takes the database connection; one that only writes returns the error text alone.
template <typename T> struct [[nodiscard]] StoreResult
{
    T value{};
    QString errorText;

    bool ok() const { return errorText.isEmpty(); }
};
