import { createRoot } from 'react-dom/client';

function Placeholder() {
  return <div>Quillo</div>;
}

createRoot(document.getElementById('root')!).render(<Placeholder />);
