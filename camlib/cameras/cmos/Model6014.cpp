/*
 * Supplies the two constant tables that the constructor hands to CModelA014, whose code does all
 * the work with them.
 */
#include "cmos/Model6014.h"

using namespace cmos;

const ModelConstants& CModel6014::Constants6014()
{
    static const ModelConstants k = [] {
        ModelConstants c = ConstantsA014();
        // Everything except these query answers is copied from ConstantsA014(), so a change there
        // reaches this model too.
        c.query = QueryAnswers{3, 11, 32};
        return c;
    }();
    return k;
}

const Sensor2E& CModel6014::Law6014()
{
    // The values are positional and must follow the member order of Sensor2E.
    static constexpr Sensor2E k{{{8, 2, 8, 4, 4, 128}, {4, 2, 12, 2, 8, 48}},
                                5,
                                {{{9300, 9100, 8900, 8700, 8500, 8300},
                                  {5200, 5000, 4800, 4600, 4400, 4200},
                                  {3200, 3000, 2800, 2600, 2400, 2200}},
                                 {{6000, 5700, 5400, 5100, 4800, 4500},
                                  {4200, 3600, 3300, 3000, 2700, 2400},
                                  {3000, 2700, 2400, 2100, 1800, 1500}}},
                                nullptr,
                                20,
                                30,
                                {48, 48, 48, 48, 48, 48},
                                true,
                                true};
    return k;
}
