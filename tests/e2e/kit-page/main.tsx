// Test-only page: the interface kit alone, started the way the start page is.
// Never shipped.
import { createRoot } from 'react-dom/client';
import { prepareInterface } from '@/foundation/startup';
import { KitPage } from '@/foundation/kit/KitPage';

prepareInterface();
createRoot(document.getElementById('root')!).render(<KitPage />);
