#pragma once
// Waiting in tests that run a Qt application: the Qt test main has waitUntil
// serve the pending events before each check. The tests that include this
// header reach the application and its threads through it too.

#include "Waiting.h"

#include <QCoreApplication>
#include <QThread>
