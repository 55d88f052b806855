/*
 * Keeps a reference to the context, which must outlive this object.
 */
#include "core/state/GatewayState.h"

GatewayState::GatewayState(Context& ctx, QObject* parent) : QObject(parent), context(ctx) {}
