/*
 * Shows the impulse response menu and carries out what the user picks. The menu model is built as
 * plain entries, turned into a popup, and the id that comes back is decoded against that same
 * model. A listed response and a file picked in the chooser both end in setIrChoice, which asks
 * the loader for it. The popup and the chooser are asynchronous, so their callbacks check that the
 * editor still exists.
 */
#include "editor/CalvetraEditor.h"

#include "editor/IrMenuModel.h"
#include "processor/CalvetraProcessor.h"

#include <memory>

namespace
{
constexpr float irMixOffBelow = 0.01f;   // normalised IR MIX that counts as off (1 %)
constexpr float irMixOnChoice = 0.5f;    // IR MIX a choice raises it to (50 %)

// Calls itself for sub-menus, so the popup nests as deeply as the entries' children do.
void addEntries (juce::PopupMenu& menu, const std::vector<cv::irmenu::Entry>& entries)
{
    using Kind = cv::irmenu::Entry::Kind;
    for (const auto& e : entries)
    {
        switch (e.kind)
        {
            case Kind::header: menu.addSectionHeader (e.text); break;
            case Kind::separator: menu.addSeparator(); break;
            case Kind::item: menu.addItem (e.id, e.text, true, e.ticked); break;
            case Kind::subMenu:
            {
                juce::PopupMenu sub;
                addEntries (sub, e.children);
                // Added only once filled, because PopupMenu takes the sub-menu by value and would
                // not see later additions.
                menu.addSubMenu (e.text, sub, true);
                break;
            }
        }
    }
}

} // namespace

void CalvetraEditor::chooseIrFile()
{
    const auto user = cv::irmenu::userFolder();
    // Kept in a member because launchAsync returns at once and the chooser must outlive this call;
    // a new one replaces the last.
    irChooser = std::make_unique<juce::FileChooser> ("Scegli una risposta all'impulso", user.isDirectory() ? user : juce::File(),
                                                     "*.wav;*.aif;*.aiff");
    juce::Component::SafePointer<CalvetraEditor> safe (this);
    irChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [safe] (const juce::FileChooser& chooser)
                            {
                                auto* ed = safe.getComponent();
                                if (ed == nullptr)
                                    return;
                                // Cancelling gives an empty File, which fails the check below and
                                // leaves the current response as it is.
                                const auto file = chooser.getResult();
                                if (file.existsAsFile())
                                    ed->setIrChoice (file.getFullPathName());
                            });
}

void cv::irmenu::apply (CalvetraEditor& editor, const Model& model, int menuResult)
{
    // An id that matches no command and no identifier decodes to nothing, so it changes nothing.
    const auto choice = decode (model, menuResult);
    switch (choice.kind)
    {
        case Choice::Kind::identifier: editor.setIrChoice (choice.identifier); break;
        case Choice::Kind::chooseFile: editor.chooseIrFile(); break;
        case Choice::Kind::openFolder: openUserFolder (userFolder()); break;
        case Choice::Kind::nothing: break;
    }
}

// Each click reads the folders afresh; the model (and its identifier list)
// lives as long as the pending menu callback.
void CalvetraEditor::showIrMenu (juce::Component* target)
{
    const auto requested = processorRef.irLoader.requested();
    auto model = std::make_shared<const cv::irmenu::Model> (
        cv::irmenu::build (requested, cv::irmenu::factoryFolder(), cv::irmenu::userFolder()));

    juce::PopupMenu menu;
    // A menu is a desktop window of its own: without this it draws in the
    // framework's stock colours. Its submenus take it from their parent window.
    menu.setLookAndFeel (&getLookAndFeel());
    addEntries (menu, model->entries);

    juce::Component::SafePointer<CalvetraEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target).withMaximumNumColumns (4),
                        [safe, model] (int result)
                        {
                            // JUCE reports 0 when the menu is dismissed without a choice.
                            if (auto* ed = safe.getComponent(); ed != nullptr && result != 0)
                                cv::irmenu::apply (*ed, *model, result);
                        });
}

void CalvetraEditor::setIrChoice (const juce::String& identifier)
{
    processorRef.irLoader.request (identifier);
    // A response chosen while its mix is off would not be heard, so the mix is raised: 0.005
    // becomes 0.5, while 0.01 or 0.2 is already audible and stays.
    if (auto* irMix = processorRef.parameters().getParameter ("irmix"); irMix != nullptr && irMix->getValue() < irMixOffBelow)
        gestureWrite ("irmix", irMixOnChoice);
    repaint();
}
