// What the composition dialogs answer, read back as the callers' terms.
#pragma once

#include <vector>

#include "compose/ComposeImageLists.h"

// The indices of the chosen entries among the inputs, in the order chosen.
inline std::vector<int> ChosenIndices(const std::vector<ComposeInputItem>& inputs,
                                      const std::vector<ComposeImageEntry>& selected)
{
    std::vector<int> chosen;
    for (const ComposeImageEntry& entry : selected)
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].image == entry.image) {
                chosen.push_back(static_cast<int>(i));
                break;
            }
    return chosen;
}
