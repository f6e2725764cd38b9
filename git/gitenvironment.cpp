/*
 * Supplies one shared empty environment, which adds no variables to git children.
 */
#include "gitenvironment.h"

const EmptyEnvironment* EmptyEnvironment::instance()
{
    static const EmptyEnvironment shared;
    return &shared;
}
