#pragma once

#include <QWidget>

class CodeStore;
class ConsoleControls;
class GatewayState;

// The info bar of full mode: gate number and name, the UseAPI switch with the
// API path, the connection labels, the list buttons "..." and "<-->", and the
// multi-entry prefix.
class InfoBar : public QWidget {
    Q_OBJECT
public:
    InfoBar(GatewayState& state, CodeStore& lists, ConsoleControls& controls, QWidget* parent = nullptr);
};
